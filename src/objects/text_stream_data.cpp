#include "printers.h"

namespace tessarine {

HRESULT CPrinters::ConvertTextStreamSourcedDataToHexEncodedData(BSTR, BSTR*) noexcept { return E_NOTIMPL; }
HRESULT CPrinters::SendTextStreamSourcedDataToPrinter(BSTR, BSTR, LONG*) noexcept { return E_NOTIMPL; }

}  // namespace tessarine
