#include "printers.h"

namespace tessarine {

bool CPrinters::SendRawDataToPrinter(LPCWSTR, const BYTE*, DWORD) noexcept { return false; }

}  // namespace tessarine
