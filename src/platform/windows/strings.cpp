#include "../strings.h"

namespace tessarine::platform {

int lstrcmpW(LPCWSTR a, LPCWSTR b) noexcept { return ::lstrcmpW(a, b); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) noexcept { return ::lstrcmpiW(a, b); }
int lstrlenW(LPCWSTR text) noexcept { return ::lstrlenW(text); }
int lstrlenA(LPCSTR text) noexcept { return ::lstrlenA(text); }
LPCWSTR PathFindExtensionW(LPCWSTR path) noexcept { return ::PathFindExtensionW(path); }

}  // namespace tessarine::platform
