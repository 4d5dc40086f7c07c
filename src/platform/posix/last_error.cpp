/*
 * Keeps the last error code separately for each thread and maps errno values to the codes of a
 * failed module load.
 */
#include "last_error.h"

#include <cerrno>

namespace tessarine::platform::posix {
namespace {
// Starts at ERROR_SUCCESS in every thread and holds its value until that same thread stores
// another.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD LastError() noexcept { return lastError; }
void SetLastError(DWORD code) noexcept { lastError = code; }

DWORD CodeForUnopenableModule(int error) noexcept {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_MOD_NOT_FOUND;
  }
}

}  // namespace tessarine::platform::posix
