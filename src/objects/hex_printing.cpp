#include "printers.h"

namespace tessarine {

HRESULT CPrinters::SendHexEncodedDataToPrinter(BSTR, BSTR, LONG*) noexcept { return E_NOTIMPL; }

}  // namespace tessarine
