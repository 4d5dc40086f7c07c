// The registry: keys with a default value and named string values.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class Registry {
 public:
  // The outcome is the returned code, ERROR_SUCCESS or an error, as in Win32, so callers test that
  // and not GetLastError.
  virtual LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access,
                             HKEY* result) noexcept = 0;
  virtual LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                               DWORD options, REGSAM access, void* security, HKEY* result,
                               LPDWORD disposition) noexcept = 0;
  // `size` counts bytes, not characters, and for a string takes in the terminator: u"ab" is 3
  // units of 2 bytes, so 6.
  virtual LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD size) noexcept = 0;
  virtual LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD size) noexcept = 0;
  // `nameLength` goes in as the buffer's capacity in characters and comes out as the name's
  // length, so a loop must reset it before each call.
  virtual LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                             LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                             void* lastWriteTime) noexcept = 0;
  virtual LONG RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept = 0;
  virtual LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept = 0;
  virtual LONG RegCloseKey(HKEY key) noexcept = 0;

 protected:
  ~Registry() = default;
};

}  // namespace tessarine::platform
