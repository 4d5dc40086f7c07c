// The per-thread last error code that the POSIX forms set where the Windows operation would.
#pragma once

#include "types.h"

namespace tessarine::platform::posix {

DWORD LastError() noexcept;
void SetLastError(DWORD code) noexcept;

// The message text of our own wording for a Win32 code, ending in "\r\n" like the Windows
// messages; null when there is none.
const char* MessageText(DWORD code) noexcept;

// The code with which loading a module fails, as Windows' loader gives it, when its file could
// not be opened with the error `error` (from open): no such file, or no way to it, is a module
// not found; a file the caller may not read is access denied; no descriptor or no memory left
// says so.
DWORD CodeForUnopenableModule(int error) noexcept;

}  // namespace tessarine::platform::posix
