// UTF-16 text between the core rules (char16_t) and the platform's calls (WCHAR, which is
// wchar_t on Windows and char16_t elsewhere; both are 16 bits).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tessarine::module {

inline LPCWSTR Wide(const std::u16string& text) noexcept { return reinterpret_cast<LPCWSTR>(text.c_str()); }
inline LPCWSTR Wide(const char16_t* text) noexcept { return reinterpret_cast<LPCWSTR>(text); }
inline const char16_t* Utf16(LPCWSTR text) noexcept { return reinterpret_cast<const char16_t*>(text); }

}  // namespace tessarine::module
