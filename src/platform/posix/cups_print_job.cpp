// (Not yet built: every call fails with ERROR_NOT_SUPPORTED.)
#include "cups_print_job.h"

#include "last_error.h"

namespace tessarine::platform::posix {
namespace {
BOOL Unsupported() noexcept {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
}  // namespace

BOOL OpenCupsPrinter(const char*, HANDLE*) noexcept { return Unsupported(); }
DWORD StartCupsDocument(HANDLE, DWORD, const DOC_INFO_1W*) noexcept { return 0u + Unsupported(); }
BOOL StartCupsPage(HANDLE) noexcept { return Unsupported(); }
BOOL WriteCupsPrinter(HANDLE, const void*, DWORD, LPDWORD written) noexcept {
  if (written) *written = 0;
  return Unsupported();
}
BOOL EndCupsPage(HANDLE) noexcept { return Unsupported(); }
BOOL EndCupsDocument(HANDLE) noexcept { return Unsupported(); }
BOOL CloseCupsPrinter(HANDLE) noexcept { return Unsupported(); }

}  // namespace tessarine::platform::posix
