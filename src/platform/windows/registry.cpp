#include "../registry.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsRegistry final : public Registry {
 public:
  LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) noexcept override {
    return ::RegOpenKeyExW(parent, subKey, options, access, result);
  }
  LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                       REGSAM access, void* security, HKEY* result, LPDWORD disposition) noexcept override {
    return ::RegCreateKeyExW(parent, subKey, reserved, keyClass, options, access,
                             static_cast<LPSECURITY_ATTRIBUTES>(security), result, disposition);
  }
  LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                      DWORD size) noexcept override {
    return ::RegSetValueExW(key, valueName, reserved, type, data, size);
  }
  LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                        LPDWORD size) noexcept override {
    return ::RegQueryValueExW(key, valueName, reserved, type, data, size);
  }
  LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                     LPWSTR keyClass, LPDWORD classLength, void* lastWriteTime) noexcept override {
    return ::RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength,
                           static_cast<PFILETIME>(lastWriteTime));
  }
  LONG RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept override { return ::RegDeleteKeyW(parent, subKey); }
  LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept override { return ::RegDeleteValueW(key, valueName); }
  LONG RegCloseKey(HKEY key) noexcept override { return ::RegCloseKey(key); }
};

}  // namespace

Registry& OwnRegistry() noexcept {
  static WindowsRegistry registry;
  return registry;
}

}  // namespace tessarine::platform
