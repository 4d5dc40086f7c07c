// The per-thread last error code that the POSIX forms set where the Windows operation would.
#pragma once

#include "types.h"

namespace tessarine::platform::posix {

DWORD LastError() noexcept;
void SetLastError(DWORD code) noexcept;

// The message text of our own wording for a Win32 code, ending in "\r\n" like the Windows
// messages; null when there is none.
const char* MessageText(DWORD code) noexcept;

}  // namespace tessarine::platform::posix
