// An in-memory registry: keys named without regard to case, each with a default value and
// named string values, under the predefined roots. Every call is recorded with the full path
// of the key it acts on ("RegOpenKeyExW(HKCR\CLSID)"); any call can fail through the call log
// with `failureCode`. A test reads and prepares the store by paths relative to
// HKEY_CLASSES_ROOT ("CLSID\{...}\InprocServer32").
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "platform/registry.h"

namespace tessarine::testing {

class RegistryDouble final : public platform::Registry {
 public:
  explicit RegistryDouble(CallLog& log);
  ~RegistryDouble();

  // The error a failing call returns.
  LONG failureCode = 5;  // ERROR_ACCESS_DENIED
  // Keys (relative paths) that refuse to be opened for writing: opening them with write access
  // fails with ERROR_ACCESS_DENIED, opening them for reading only succeeds.
  std::vector<std::u16string> readOnlyKeys;

  // Test access, by paths relative to HKEY_CLASSES_ROOT.
  void AddKey(const std::u16string& path);
  void SetValue(const std::u16string& path, const std::u16string& name, const std::u16string& data);
  bool HasKey(const std::u16string& path) const;
  // The value's text (an empty name: the default value), or nothing when it is not set.
  std::optional<std::u16string> Value(const std::u16string& path, const std::u16string& name = {}) const;
  std::vector<std::u16string> Subkeys(const std::u16string& path) const;
  // Every key and value under HKEY_CLASSES_ROOT, one line each, in a stable order (to compare
  // whole stores).
  std::string Dump() const;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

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

  struct Node;

 private:
  Node* NodeOf(HKEY key) const;
  Node* Find(Node* from, const std::u16string& path) const;
  Node* Make(Node* from, const std::u16string& path, bool* created);
  HKEY NewHandle(Node* node);
  std::string PathOf(const Node* node) const;
  std::string PathOf(HKEY key, LPCWSTR subKey) const;
  bool IsReadOnly(const Node* node) const;

  CallLog& log_;
  std::vector<std::unique_ptr<Node>> roots_;
  std::map<HKEY, std::shared_ptr<Node*>> handles_;
  std::uintptr_t nextHandle_ = 0x1000;
};

}  // namespace tessarine::testing
