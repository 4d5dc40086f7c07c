#include "last_error.h"

namespace tessarine::platform::posix {
namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD LastError() noexcept { return lastError; }
void SetLastError(DWORD code) noexcept { lastError = code; }

}  // namespace tessarine::platform::posix
