// String comparison and length, as the platform defines them. They keep no state and cannot
// fail, so they are plain functions rather than a replaceable service.
#pragma once

#include "win_types.h"

namespace tessarine::platform {

int lstrcmpW(LPCWSTR a, LPCWSTR b) noexcept;
int lstrcmpiW(LPCWSTR a, LPCWSTR b) noexcept;
int lstrlenW(LPCWSTR text) noexcept;  // 0 for null
int lstrlenA(LPCSTR text) noexcept;   // 0 for null
// The position of the file name's extension (its last dot), or the end of the path.
LPCWSTR PathFindExtensionW(LPCWSTR path) noexcept;

}  // namespace tessarine::platform
