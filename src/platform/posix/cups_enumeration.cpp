// (Not yet built: the enumeration fails with ERROR_NOT_SUPPORTED.)
#include "cups_enumeration.h"

#include "last_error.h"

namespace tessarine::platform::posix {

BOOL EnumerateCupsPrinters(bool, DWORD, DWORD, LPBYTE, DWORD, LPDWORD bytesNeeded,
                           LPDWORD recordsReturned) noexcept {
  if (bytesNeeded) *bytesNeeded = 0;
  if (recordsReturned) *recordsReturned = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace tessarine::platform::posix
