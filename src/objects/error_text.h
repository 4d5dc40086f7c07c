// The error text of a saved system error code, and the status made from the last error.
#pragma once

#include "platform/win_types.h"

namespace tessarine {

enum class TextForm { Wide, Narrow };

// The system's message for `code` without its last two characters, as a new automation string
// in *text; a null string when the system has no message. E_OUTOFMEMORY when the string cannot be
// made (then *text is not written).
HRESULT FormatErrorText(DWORD code, TextForm form, BSTR* text) noexcept;

// HRESULT_FROM_WIN32 of the calling thread's last system error code.
HRESULT StatusFromLastError() noexcept;

}  // namespace tessarine
