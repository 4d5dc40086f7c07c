// The registry store. (Not yet built: every call fails with ERROR_NOT_SUPPORTED.)
#include "../registry.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

constexpr LONG kUnsupported = static_cast<LONG>(ERROR_NOT_SUPPORTED);

class SqliteRegistry final : public Registry {
 public:
  LONG RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, HKEY*) noexcept override { return kUnsupported; }
  LONG RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, void*, HKEY*, LPDWORD) noexcept override {
    return kUnsupported;
  }
  LONG RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) noexcept override { return kUnsupported; }
  LONG RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) noexcept override { return kUnsupported; }
  LONG RegEnumKeyExW(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, void*) noexcept override {
    return kUnsupported;
  }
  LONG RegDeleteKeyW(HKEY, LPCWSTR) noexcept override { return kUnsupported; }
  LONG RegDeleteValueW(HKEY, LPCWSTR) noexcept override { return kUnsupported; }
  LONG RegCloseKey(HKEY) noexcept override { return kUnsupported; }
};

}  // namespace

Registry& OwnRegistry() noexcept {
  static SqliteRegistry registry;
  return registry;
}

}  // namespace tessarine::platform
