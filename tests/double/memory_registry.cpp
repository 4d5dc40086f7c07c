/*
 * Models the registry with two maps: nodes_ holds the keys by lower-case path, and handles_ leads
 * from an open handle to such a path. A call turns its handle into a path, directly or through
 * Resolve, and then looks up the node. Handles hold paths rather than pointers, so a key can be
 * deleted while handles to it remain. The public operations take the mutex and the private helpers
 * do not, so a helper must run with the lock held and must not call a public operation.
 */
#include "memory_registry.h"

#include <cstring>

namespace tessarine::testing {
namespace {

// An empty result means that the key is not a predefined root; callers use it as that test.
std::u16string RootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return u"HKCR";
  if (key == HKEY_CURRENT_USER) return u"HKCU";
  if (key == HKEY_LOCAL_MACHINE) return u"HKLM";
  if (key == HKEY_USERS) return u"HKU";
  return {};
}

std::u16string Text(LPCWSTR text) {
  std::u16string out;
  if (text)
    for (; *text; ++text) out += static_cast<char16_t>(*text);
  return out;
}

}  // namespace

MemoryRegistry::~MemoryRegistry() = default;

// Folds ASCII letters only, one unit for one, so the length stays the same. Names that differ in
// the case of another letter are separate keys.
std::u16string MemoryRegistry::Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

bool MemoryRegistry::Resolve(HKEY parent, LPCWSTR subKey, std::u16string& path) const {
  std::u16string base = RootName(parent);
  if (base.empty()) {
    auto it = handles_.find(parent);
    if (it == handles_.end()) return false;
    auto node = nodes_.find(it->second);
    if (node == nodes_.end()) return false;  // the key was deleted while open
    base = node->second.path;
  }
  const std::u16string sub = Text(subKey);
  // An empty subkey means the parent itself, so no trailing backslash is added. The base keeps the
  // case it was created with; callers apply Lower before a lookup.
  path = sub.empty() ? base : base + u"\\" + sub;
  return true;
}

HKEY MemoryRegistry::NewHandle(const std::u16string& path) {
  // The counter only grows, so a closed handle's value does not come back. Two opens of one key
  // give two handles, and each needs its own RegCloseKey.
  HKEY key = reinterpret_cast<HKEY>(nextHandle_);
  nextHandle_ += 0x10;
  handles_[key] = Lower(path);
  return key;
}

std::vector<std::u16string> MemoryRegistry::Children(const std::u16string& lowerPath) const {
  std::vector<std::u16string> names;
  // The trailing backslash keeps "hkcu\ab" from passing as a child of "hkcu\a".
  const std::u16string prefix = lowerPath + u"\\";
  for (const auto& [key, node] : nodes_) {
    // The search for a further backslash leaves out deeper levels: under "hkcu\a", "hkcu\a\b" is
    // listed and "hkcu\a\b\c" is not.
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
        key.find(u'\\', prefix.size()) == std::u16string::npos) {
      names.push_back(node.path.substr(prefix.size()));
    }
  }
  return names;
}

LONG MemoryRegistry::RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) noexcept {
  std::lock_guard lock(mutex_);
  std::u16string path;
  if (result == nullptr || !Resolve(parent, subKey, path)) return ERROR_INVALID_HANDLE;
  // A root opened without a subkey is returned as it is, with no entry in handles_, so OpenHandles
  // does not count it.
  if (!RootName(parent).empty() && (subKey == nullptr || *subKey == 0)) {
    *result = parent;
    return ERROR_SUCCESS;
  }
  if (nodes_.count(Lower(path)) == 0) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, void*,
                                     HKEY* result, LPDWORD disposition) noexcept {
  std::lock_guard lock(mutex_);
  std::u16string path;
  if (result == nullptr || !Resolve(parent, subKey, path)) return ERROR_INVALID_HANDLE;
  bool created = false;
  // Every key on the way is made too.
  for (std::size_t at = path.find(u'\\');; at = path.find(u'\\', at + 1)) {
    // For "HKCU\A\B" the prefixes are "HKCU", "HKCU\A" and the whole path. The first has no
    // backslash and is skipped, because a root needs no node; the others are made if absent.
    const std::u16string prefix = at == std::u16string::npos ? path : path.substr(0, at);
    if (prefix.find(u'\\') != std::u16string::npos && nodes_.count(Lower(prefix)) == 0) {
      nodes_[Lower(prefix)] = Node{prefix, {}};
      created = true;
    }
    if (at == std::u16string::npos) break;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                                    DWORD size) noexcept {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(key);
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  Value value{type, std::vector<BYTE>(data, data + size)};
  nodes_[it->second].values[Lower(Text(valueName))] = std::move(value);
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                      LPDWORD size) noexcept {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(key);
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  auto found = nodes_.find(it->second);
  // RegDeleteKeyW leaves handles_ alone, so a valid handle may lead to a key that is gone.
  if (found == nodes_.end()) return ERROR_KEY_DELETED;
  const Node& node = found->second;
  auto v = node.values.find(Lower(Text(valueName)));
  if (v == node.values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  const auto needed = static_cast<DWORD>(v->second.bytes.size());
  // With both pointers null the call only tests that the value exists and reports its type.
  if (size == nullptr) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // A short buffer is left untouched and the caller learns the size to retry with. Null data skips
  // this check and gets the size with success.
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, v->second.bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR,
                                   LPDWORD, void*) noexcept {
  std::lock_guard lock(mutex_);
  std::u16string path;
  if (!Resolve(key, nullptr, path) || name == nullptr || nameLength == nullptr) return ERROR_INVALID_HANDLE;
  // The list is built anew on each call, so the index is a position among the present children:
  // once child 0 is deleted, the former child 1 answers to index 0.
  const std::vector<std::u16string> names = Children(Lower(path));
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& child = names[index];
  // The length passed in must include the terminator, but the one reported does not: "Demo" needs
  // 5 and reports 4.
  if (child.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  for (std::size_t i = 0; i < child.size(); ++i) name[i] = static_cast<WCHAR>(child[i]);
  name[child.size()] = 0;
  *nameLength = static_cast<DWORD>(child.size());
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept {
  std::lock_guard lock(mutex_);
  std::u16string path;
  if (!Resolve(parent, subKey, path)) return ERROR_INVALID_HANDLE;
  const std::u16string lower = Lower(path);
  if (nodes_.count(lower) == 0) return ERROR_FILE_NOT_FOUND;
  // Refusing here keeps children from losing their parent; a tree must be deleted from the leaves
  // up.
  if (!Children(lower).empty()) return ERROR_ACCESS_DENIED;
  nodes_.erase(lower);
  return ERROR_SUCCESS;
}

LONG MemoryRegistry::RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(key);
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  return nodes_[it->second].values.erase(Lower(Text(valueName))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG MemoryRegistry::RegCloseKey(HKEY key) noexcept {
  std::lock_guard lock(mutex_);
  // Roots are not kept in handles_, so they are accepted before the lookup, which would report
  // them as invalid.
  if (!RootName(key).empty()) return ERROR_SUCCESS;
  return handles_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::vector<std::u16string> MemoryRegistry::Keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> keys;
  // Follows the map's order, which is by lower-case path, not by creation.
  for (const auto& [lower, node] : nodes_) keys.push_back(node.path);
  return keys;
}

long MemoryRegistry::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<long>(handles_.size());
}

}  // namespace tessarine::testing
