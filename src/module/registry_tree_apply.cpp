#include "registry_tree_apply.h"

#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "registry_key.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {

using core::TreeEntryKind;
using K = TreeEntryKind;

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
constexpr DWORD kNameCapacity = 256;

HRESULT FromError(LONG error) noexcept { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }
bool IsMissing(LONG error) noexcept { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

HKEY PredefinedKey(std::uint32_t number) noexcept {
  switch (static_cast<core::PredefinedKey>(number)) {
    case core::PredefinedKey::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case core::PredefinedKey::CurrentUser:
      return HKEY_CURRENT_USER;
    case core::PredefinedKey::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case core::PredefinedKey::Users:
      return HKEY_USERS;
  }
  return nullptr;
}

// Reads a tree's strings, filling in those that hold replacements.
class TreeText {
 public:
  TreeText(const core::RegistryTree& tree, const core::ReplacementMap& map) noexcept
      : tree_(tree), map_(map) {}

  HRESULT Get(std::uint32_t index, std::u16string& out) const noexcept {
    if (index >= tree_.strings.size()) return E_FAIL;
    const core::TreeString& s = tree_.strings[index];
    if (s.holdsReplacements) return map_.Fill(s.text, out);
    try {
      out.assign(s.text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  const core::RegistryTree& tree_;
  const core::ReplacementMap& map_;
};

HRESULT CheckRoot(const core::RegistryTree& tree, HKEY& root) noexcept {
  if (tree.entries.empty() || core::KindOf(tree.entries[0]) != K::Root) return E_FAIL;
  root = PredefinedKey(core::FirstIndex(tree.entries[0]));
  return root != nullptr ? S_OK : E_FAIL;
}

// --- Writing ---------------------------------------------------------------------------

HRESULT OpenOrCreate(HKEY parent, const std::u16string& name, TreeRules rules, UniqueKey& key) noexcept {
  auto& registry = platform::registry();
  if (registry.RegOpenKeyExW(parent, Wide(name), 0, kReadWrite, key.put()) == ERROR_SUCCESS) return S_OK;
  if (rules == TreeRules::AppIdEntries &&
      registry.RegOpenKeyExW(parent, Wide(name), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
    return S_OK;
  const LONG error = registry.RegCreateKeyExW(parent, Wide(name), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              kReadWrite, nullptr, key.put(), nullptr);
  return error == ERROR_SUCCESS ? S_OK : FromError(error);
}

HRESULT SetString(HKEY key, const std::u16string* name, const std::u16string& data) noexcept {
  const auto size = static_cast<DWORD>((data.size() + 1) * sizeof(char16_t));
  const LONG error = platform::registry().RegSetValueExW(key, name ? Wide(*name) : nullptr, 0, REG_SZ,
                                                         reinterpret_cast<const BYTE*>(data.c_str()), size);
  return error == ERROR_SUCCESS ? S_OK : FromError(error);
}

struct WriteLevel {
  HKEY reading;         // the key whose contents these are
  UniqueKey lastNamed;  // the key last named at this level
};

HRESULT Write(const core::RegistryTree& tree, const TreeText& text, TreeRules rules, HKEY root,
              std::vector<WriteLevel>& levels) {
  levels.push_back({root, {}});
  std::u16string name, data;
  for (std::size_t i = 1; i < tree.entries.size(); ++i) {
    const std::uint32_t entry = tree.entries[i];
    WriteLevel& level = levels.back();
    switch (core::KindOf(entry)) {
      case K::ForceRemove:
        RETURN_IF_FAILED(text.Get(core::FirstIndex(entry), name));
        RETURN_IF_FAILED(RemoveKeyWithSubkeys(level.reading, Wide(name)));
        RETURN_IF_FAILED(OpenOrCreate(level.reading, name, rules, level.lastNamed));
        break;
      case K::NoRemove:
      case K::Key:
        RETURN_IF_FAILED(text.Get(core::FirstIndex(entry), name));
        RETURN_IF_FAILED(OpenOrCreate(level.reading, name, rules, level.lastNamed));
        break;
      case K::Value: {
        const std::uint32_t nameIndex = core::FirstIndex(entry);
        RETURN_IF_FAILED(text.Get(core::SecondIndex(entry), data));
        if (nameIndex == 0) {
          if (!level.lastNamed) return E_FAIL;  // a default value needs a key to belong to
          RETURN_IF_FAILED(SetString(level.lastNamed.get(), nullptr, data));
        } else {
          RETURN_IF_FAILED(text.Get(nameIndex, name));
          RETURN_IF_FAILED(SetString(level.reading, &name, data));
        }
        break;
      }
      case K::Begin:
        if (!level.lastNamed) return E_FAIL;
        levels.push_back({level.lastNamed.get(), {}});
        break;
      case K::End:
        levels.pop_back();
        if (levels.empty()) return S_OK;
        break;
      default:
        return E_FAIL;
    }
  }
  return E_FAIL;  // the root's contents never ended
}

// --- Removal ---------------------------------------------------------------------------

struct RemoveLevel {
  HKEY reading;
  UniqueKey lastNamed;  // null when the key last named does not exist
  std::u16string lastName;
  bool lastKeeps = false;    // the key last named survives removal
  bool lastPending = false;  // the key last named still waits for its removal
  bool nextKeeps = false;    // a NoRemove mark for the next key entry
  bool afterForce = false;   // the previous entry was a ForceRemove mark for the next key
};

// Removes the key last named at `level` (its contents, if any, already processed).
HRESULT FinishKey(RemoveLevel& level, TreeRules rules) noexcept {
  if (!level.lastPending) return S_OK;
  level.lastPending = false;
  level.lastNamed.reset();
  if (level.lastKeeps) return S_OK;
  if (rules == TreeRules::ClassTree) return RemoveKeyWithSubkeys(level.reading, Wide(level.lastName));
  const LONG error = platform::registry().RegDeleteKeyW(level.reading, Wide(level.lastName));
  return error == ERROR_SUCCESS || IsMissing(error) ? S_OK : FromError(error);
}

// A key entry, or a ForceRemove mark (which names its key as well): the AppID key named before
// it, if it had no contents, goes now; the named key is opened, and it waits for its removal
// unless it does not exist.
HRESULT OpenNamedKey(RemoveLevel& level, K kind, std::uint32_t nameIndex, const TreeText& text,
                     TreeRules rules) noexcept {
  const bool reopening = kind == K::Key && level.afterForce;
  level.afterForce = kind == K::ForceRemove;
  // An AppID key without contents is removed when the next entry of its level comes.
  if (!reopening && rules == TreeRules::AppIdEntries) RETURN_IF_FAILED(FinishKey(level, rules));
  level.lastPending = false;
  // A name that cannot be filled in was never written, as the writing stops at it: the key
  // counts as missing. Taking back a writing that stopped there depends on this.
  const HRESULT filled = text.Get(nameIndex, level.lastName);
  if (filled == E_OUTOFMEMORY) return filled;
  const LONG error = FAILED(filled)
                         ? static_cast<LONG>(ERROR_FILE_NOT_FOUND)
                         : platform::registry().RegOpenKeyExW(level.reading, Wide(level.lastName), 0,
                                                              kReadWrite, level.lastNamed.put());
  if (error != ERROR_SUCCESS && !IsMissing(error)) return FromError(error);
  if (kind == K::Key) {
    level.lastKeeps = level.nextKeeps;
    level.nextKeeps = false;
  }
  // A key that does not exist is skipped with everything listed beneath it.
  level.lastPending = error == ERROR_SUCCESS && rules == TreeRules::AppIdEntries;
  if (error != ERROR_SUCCESS) level.lastNamed.reset();
  return S_OK;
}

// Values go with their keys; only the AppID entries' named values are deleted one by one.
HRESULT DeleteNamedValue(const RemoveLevel& level, std::uint32_t nameIndex, const TreeText& text,
                         TreeRules rules, std::u16string& name) noexcept {
  if (rules != TreeRules::AppIdEntries || nameIndex == 0) return S_OK;
  // As for a key, a name that cannot be filled in was never written.
  const HRESULT filled = text.Get(nameIndex, name);
  if (filled == E_OUTOFMEMORY) return filled;
  if (FAILED(filled)) return S_OK;
  const LONG error = platform::registry().RegDeleteValueW(level.reading, Wide(name));
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return FromError(error);
  return S_OK;
}

// Moves `i` from the beginning of a key's contents to their end, over the contents of the keys
// inside; false when they never end.
bool SkipContents(std::span<const std::uint32_t> entries, std::size_t& i) noexcept {
  int depth = 1;
  while (depth > 0 && ++i < entries.size()) {
    const K skipped = core::KindOf(entries[i]);
    if (skipped == K::Begin) ++depth;
    if (skipped == K::End) --depth;
  }
  return depth == 0;
}

HRESULT Remove(const core::RegistryTree& tree, const TreeText& text, TreeRules rules, HKEY root,
               std::vector<RemoveLevel>& levels) {
  levels.push_back({root, {}, {}});
  std::u16string name;
  for (std::size_t i = 1; i < tree.entries.size(); ++i) {
    const std::uint32_t entry = tree.entries[i];
    RemoveLevel& level = levels.back();
    const K kind = core::KindOf(entry);
    switch (kind) {
      case K::NoRemove:
        level.nextKeeps = true;
        break;
      case K::ForceRemove:
      case K::Key:
        RETURN_IF_FAILED(OpenNamedKey(level, kind, core::FirstIndex(entry), text, rules));
        break;
      case K::Value:
        level.afterForce = false;
        RETURN_IF_FAILED(DeleteNamedValue(level, core::FirstIndex(entry), text, rules, name));
        break;
      case K::Begin: {
        level.afterForce = false;
        if (!level.lastNamed) {
          // Skip the contents of a key that does not exist.
          if (!SkipContents(tree.entries, i)) return E_FAIL;
          break;
        }
        level.lastPending = true;
        RemoveLevel inner{level.lastNamed.get(), {}, {}};
        levels.push_back(std::move(inner));
        break;
      }
      case K::End: {
        RETURN_IF_FAILED(FinishKey(level, rules));
        levels.pop_back();
        if (levels.empty()) return S_OK;
        // The key whose contents just ended goes now, with everything beneath it.
        RETURN_IF_FAILED(FinishKey(levels.back(), rules));
        break;
      }
      default:
        return E_FAIL;
    }
  }
  return E_FAIL;
}

}  // namespace

HRESULT RemoveKeyWithSubkeys(HKEY parent, LPCWSTR name) noexcept {
  auto& registry = platform::registry();
  UniqueKey key;
  LONG error = registry.RegOpenKeyExW(parent, name, 0, kReadWrite, key.put());
  if (IsMissing(error)) return S_OK;
  if (error != ERROR_SUCCESS) return FromError(error);
  while (true) {
    WCHAR subkey[kNameCapacity];
    DWORD length = kNameCapacity;
    error = registry.RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return FromError(error);
    RETURN_IF_FAILED(RemoveKeyWithSubkeys(key.get(), subkey));
  }
  key.reset();
  error = registry.RegDeleteKeyW(parent, name);
  return error == ERROR_SUCCESS || IsMissing(error) ? S_OK : FromError(error);
}

HRESULT WriteRegistryTree(const core::RegistryTree& tree, const core::ReplacementMap& map,
                          TreeRules rules) noexcept {
  HKEY root = nullptr;
  RETURN_IF_FAILED(CheckRoot(tree, root));
  try {
    std::vector<WriteLevel> levels;
    levels.reserve(8);
    return Write(tree, TreeText(tree, map), rules, root, levels);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RemoveRegistryTree(const core::RegistryTree& tree, const core::ReplacementMap& map,
                           TreeRules rules) noexcept {
  HKEY root = nullptr;
  RETURN_IF_FAILED(CheckRoot(tree, root));
  try {
    std::vector<RemoveLevel> levels;
    levels.reserve(8);
    return Remove(tree, TreeText(tree, map), rules, root, levels);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tessarine::module
