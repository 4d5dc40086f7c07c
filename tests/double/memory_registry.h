// A registry held in memory, for tests that register type libraries on a platform form whose
// registry store is not the machine's: keys compared without regard to case, a default value
// and named string values per key, subkeys enumerated in name order, and a key with subkeys
// that cannot be deleted, as the platform's registry behaves.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tessarine::testing {

class MemoryRegistry final : public platform::Registry {
 public:
  MemoryRegistry() = default;
  ~MemoryRegistry();

  LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access,
                     HKEY* result) noexcept override;
  LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                       REGSAM access, void* security, HKEY* result, LPDWORD disposition) noexcept override;
  LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                      DWORD size) noexcept override;
  LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                        LPDWORD size) noexcept override;
  LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                     LPWSTR keyClass, LPDWORD classLength, void* lastWriteTime) noexcept override;
  LONG RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept override;
  LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept override;
  LONG RegCloseKey(HKEY key) noexcept override;

  // Every key's path (as created), for assertions.
  std::vector<std::u16string> Keys() const;
  long OpenHandles() const;

 private:
  struct Value {
    DWORD type;
    std::vector<BYTE> bytes;
  };
  struct Node {
    std::u16string path;                     // as first created
    std::map<std::u16string, Value> values;  // by lower-case name; "" is the default
  };

  static std::u16string Lower(std::u16string text);
  bool Resolve(HKEY parent, LPCWSTR subKey, std::u16string& path) const;
  HKEY NewHandle(const std::u16string& path);
  std::vector<std::u16string> Children(const std::u16string& lowerPath) const;

  mutable std::mutex mutex_;
  std::map<std::u16string, Node> nodes_;    // by lower-case path
  std::map<HKEY, std::u16string> handles_;  // open handles and their lower-case paths
  std::uintptr_t nextHandle_ = 0x1000;
};

}  // namespace tessarine::testing
