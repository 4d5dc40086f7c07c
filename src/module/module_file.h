// The full path of the module's own file, as registration needs it.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tessarine::module {

// GetModuleFileNameW with a buffer of 260 characters. A result of 0 fails with the status made
// from the last error; a path that does not fit fails with 0x8007007A.
HRESULT GetModulePath(std::u16string& path) noexcept;

// The status made from the thread's last error, for a system call that reported failure. A call
// that failed without leaving an error code still fails (E_FAIL): a failure is never success.
HRESULT FailureFromLastError() noexcept;

}  // namespace tessarine::module
