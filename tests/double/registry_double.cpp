/*
 * Keeps a small registry in memory and answers the registry calls from it. Keys form a tree of
 * Node objects under four roots, and an open handle leads to its node through a shared slot that
 * is set to null when the key is deleted. The overrides record the call with its readable path,
 * resolve the handle with NodeOf, then walk or change the tree with Find and Make. The test-side
 * methods (AddKey, SetValue, HasKey, Value, Subkeys, Dump) take paths below HKCR and bypass the
 * log and the read-only list.
 */
#include "registry_double.h"

#include <algorithm>

namespace tessarine::testing {
namespace {

// Covers a to z only: 0x61 becomes 0x41, and other characters, accented letters among them,
// compare as they are.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Fold(c);
  return out;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives A and B. An empty path gives no parts, which makes Find and Make return the node they
// started from.
std::vector<std::u16string> Split(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Windows error codes, returned directly as the registry functions do rather than through the last
// error.
constexpr LONG kSuccess = 0;
constexpr LONG kNotFound = 2;
constexpr LONG kAccessDenied = 5;
constexpr LONG kInvalidHandle = 6;
constexpr LONG kMoreData = 234;
constexpr LONG kNoMoreItems = 259;
constexpr LONG kKeyDeleted = 1018;

// Indexed by Node::root, so the order must match the predefined handles listed in NodeOf.
const char* const kRootNames[] = {"HKCR", "HKCU", "HKLM", "HKU"};

}  // namespace

// One key. A root has no parent and a root index from 0 to 3; other nodes have a parent and keep
// root at -1. Children are held by unique_ptr, so a node's address stays the same while the vector
// grows, which parent pointers and handle slots rely on.
struct RegistryDouble::Node {
  std::u16string name;
  Node* parent = nullptr;
  int root = -1;
  // The unnamed value is kept apart from the named ones; an empty optional means it was never set,
  // which differs from an empty text.
  std::optional<std::u16string> defaultValue;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> values;  // folded name: name, data
  std::vector<std::unique_ptr<Node>> children;
  std::vector<std::shared_ptr<Node*>> openedBy;  // handles that name this node

  Node* Child(const std::u16string& childName) const {
    // Names match without regard to ASCII case, while the stored name keeps the spelling it was
    // created with.
    const std::u16string folded = Folded(childName);
    for (const auto& c : children)
      if (Folded(c->name) == folded) return c.get();
    return nullptr;
  }
};

RegistryDouble::RegistryDouble(CallLog& log) : log_(log) {
  for (int i = 0; i < 4; ++i) {
    roots_.push_back(std::make_unique<Node>());
    roots_.back()->root = i;
  }
}

// Defined here because destroying the roots needs the complete Node type.
RegistryDouble::~RegistryDouble() = default;

RegistryDouble::Node* RegistryDouble::NodeOf(HKEY key) const {
  // Compared as the platform defines them: 64-bit Windows sign-extends the predefined numbers.
  const HKEY predefined[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (int i = 0; i < 4; ++i)
    if (key == predefined[i]) return roots_[i].get();
  // Both an unknown handle and one whose key was deleted end up as null; a caller that must tell
  // them apart looks in handles_, as RegSetValueExW does.
  auto found = handles_.find(key);
  if (found == handles_.end()) return nullptr;
  return *found->second;  // null once the key was deleted
}

RegistryDouble::Node* RegistryDouble::Find(Node* from, const std::u16string& path) const {
  Node* node = from;
  for (const auto& part : Split(path)) {
    node = node->Child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Walks like Find but adds each missing part, so "A\B\C" under an empty node creates three keys.
// created becomes true if at least one part was new.
RegistryDouble::Node* RegistryDouble::Make(Node* from, const std::u16string& path, bool* created) {
  Node* node = from;
  if (created) *created = false;
  for (const auto& part : Split(path)) {
    Node* next = node->Child(part);
    if (next == nullptr) {
      node->children.push_back(std::make_unique<Node>());
      next = node->children.back().get();
      next->name = part;
      next->parent = node;
      if (created) *created = true;
    }
    node = next;
  }
  return node;
}

HKEY RegistryDouble::NewHandle(Node* node) {
  auto key = reinterpret_cast<HKEY>(nextHandle_);
  nextHandle_ += 0x10;
  // The slot is shared between the handle table and the node, so deleting the node can blank it
  // for the handles still open. Each open gets a slot and a number of its own, even for the same
  // key.
  auto slot = std::make_shared<Node*>(node);
  node->openedBy.push_back(slot);
  handles_[key] = slot;
  return key;
}

// Climbs to the root and builds the text on the way back, such as HKCR\CLSID\Name. A handle
// without a node gives "?", so calls on bad handles can still be recorded.
std::string RegistryDouble::PathOf(const Node* node) const {
  if (node == nullptr) return "?";
  if (node->parent == nullptr) return kRootNames[node->root];
  std::string path = PathOf(node->parent);
  path.push_back('\\');
  path.append(Narrow(node->name.c_str()));
  return path;
}

std::string RegistryDouble::PathOf(HKEY key, LPCWSTR subKey) const {
  std::string path = PathOf(NodeOf(key));
  const std::u16string sub = Text(subKey);
  if (!sub.empty()) {
    path.push_back('\\');
    path.append(Narrow(sub.c_str()));
  }
  return path;
}

bool RegistryDouble::IsReadOnly(const Node* node) const {
  // Paths are taken below HKCR and must lead to this very node; subkeys of a read-only key are not
  // covered. A listed path that does not exist gives null and matches nothing.
  for (const auto& path : readOnlyKeys)
    if (Find(roots_[0].get(), path) == node) return true;
  return false;
}

LONG RegistryDouble::RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) noexcept {
  *result = nullptr;
  if (log_.Record("RegOpenKeyExW", PathOf(parent, subKey))) return failureCode;
  Node* from = NodeOf(parent);
  if (from == nullptr) return kInvalidHandle;
  Node* node = Find(from, Text(subKey));
  if (node == nullptr) return kNotFound;
  // Only a request that includes the right to set values is refused; a read-only key can still be
  // opened for reading. The granted access is not stored with the handle.
  if ((access & KEY_SET_VALUE) != 0 && IsReadOnly(node)) return kAccessDenied;
  *result = NewHandle(node);
  return kSuccess;
}

LONG RegistryDouble::RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, void*,
                                     HKEY* result, LPDWORD disposition) noexcept {
  *result = nullptr;
  if (log_.Record("RegCreateKeyExW", PathOf(parent, subKey))) return failureCode;
  Node* from = NodeOf(parent);
  if (from == nullptr) return kInvalidHandle;
  bool created = false;
  // An empty subkey creates nothing and reports the parent itself as an existing key, with a new
  // handle to it.
  Node* node = Make(from, Text(subKey), &created);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(node);
  return kSuccess;
}

LONG RegistryDouble::RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                                    DWORD size) noexcept {
  const std::u16string name = Text(valueName);
  if (log_.Record("RegSetValueExW", PathOf(key, nullptr) + ":" + Narrow(name.c_str()))) return failureCode;
  Node* node = NodeOf(key);
  // The handle is still in the table but its slot is null: the key was deleted while open.
  if (node == nullptr) return handles_.count(key) ? kKeyDeleted : kInvalidHandle;
  // The size is in bytes with the terminator included: "AB" arrives as 6 bytes, becomes three
  // characters, and the last one is checked and removed. The smallest valid size is 2, an empty
  // text, which also keeps back() below from reading an empty string.
  if (type != REG_SZ || size % 2 != 0 || size < 2) return 87;  // ERROR_INVALID_PARAMETER
  std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
  if (text.back() != 0) return 87;  // this component always writes the terminator
  text.pop_back();
  if (name.empty())
    node->defaultValue = text;
  else
    node->values[Folded(name)] = {name, text};
  return kSuccess;
}

LONG RegistryDouble::RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                      LPDWORD size) noexcept {
  const std::u16string name = Text(valueName);
  if (log_.Record("RegQueryValueExW", PathOf(key, nullptr) + ":" + Narrow(name.c_str()))) return failureCode;
  Node* node = NodeOf(key);
  if (node == nullptr) return kInvalidHandle;
  const std::u16string* text = nullptr;
  if (name.empty()) {
    if (node->defaultValue) text = &*node->defaultValue;
  } else if (auto found = node->values.find(Folded(name)); found != node->values.end()) {
    text = &found->second.second;
  }
  if (text == nullptr) return kNotFound;
  // Bytes with the terminator, so the two characters "AB" need 6.
  const DWORD needed = static_cast<DWORD>((text->size() + 1) * 2);
  if (type) *type = REG_SZ;
  // Without a size pointer there is no way to know the room in data, so passing data is an error;
  // passing neither only asks whether the value exists.
  if (size == nullptr) return data ? 87 : kSuccess;
  const DWORD capacity = *size;
  *size = needed;
  if (data == nullptr) return kSuccess;
  if (capacity < needed) return kMoreData;
  std::copy_n(reinterpret_cast<const BYTE*>(text->c_str()), needed, data);
  return kSuccess;
}

LONG RegistryDouble::RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR,
                                   LPDWORD, void*) noexcept {
  if (log_.Record("RegEnumKeyExW", PathOf(key, nullptr) + "," + std::to_string(index))) return failureCode;
  Node* node = NodeOf(key);
  if (node == nullptr) return kInvalidHandle;
  // The index is a position in creation order. Deleting a subkey moves the later ones down, so a
  // loop that deletes as it goes should ask for index 0 again.
  if (index >= node->children.size()) return kNoMoreItems;
  const std::u16string& child = node->children[index]->name;
  // The length counts the terminator on input but not on output: a name of 3 characters needs room
  // for 4 and answers 3. When the room is too small the length is left unchanged.
  if (child.size() + 1 > *nameLength) return kMoreData;
  for (std::size_t i = 0; i < child.size(); ++i) name[i] = static_cast<WCHAR>(child[i]);
  name[child.size()] = 0;
  *nameLength = static_cast<DWORD>(child.size());
  return kSuccess;
}

LONG RegistryDouble::RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept {
  if (log_.Record("RegDeleteKeyW", PathOf(parent, subKey))) return failureCode;
  Node* from = NodeOf(parent);
  if (from == nullptr) return kInvalidHandle;
  // An empty subkey resolves to the parent handle's own key, which is then the one deleted.
  Node* node = Find(from, Text(subKey));
  if (node == nullptr) return kNotFound;
  if (node->parent == nullptr) return kAccessDenied;
  if (!node->children.empty()) return kAccessDenied;  // as Windows answers for a key with subkeys
  // Blanked before the erase below destroys the node, so open handles lead to null instead of
  // freed memory. They stay in the table until RegCloseKey.
  for (auto& slot : node->openedBy) *slot = nullptr;
  auto& siblings = node->parent->children;
  siblings.erase(
      std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == node; }));
  return kSuccess;
}

LONG RegistryDouble::RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept {
  const std::u16string name = Text(valueName);
  if (log_.Record("RegDeleteValueW", PathOf(key, nullptr) + ":" + Narrow(name.c_str()))) return failureCode;
  Node* node = NodeOf(key);
  if (node == nullptr) return kInvalidHandle;
  // An empty name means the unnamed value, which lives outside the map.
  if (name.empty()) {
    if (!node->defaultValue) return kNotFound;
    node->defaultValue.reset();
    return kSuccess;
  }
  return node->values.erase(Folded(name)) != 0 ? kSuccess : kNotFound;
}

LONG RegistryDouble::RegCloseKey(HKEY key) noexcept {
  // A close that is made to fail still releases the handle: nobody could release it otherwise.
  const bool fail = log_.Record("RegCloseKey");
  auto found = handles_.find(key);
  if (found == handles_.end()) return kInvalidHandle;
  // The slot is taken out of the living node before the table entry goes, because the entry is
  // needed to find it. For a deleted key the node and its list are already gone.
  if (Node* node = *found->second) {
    auto& slots = node->openedBy;
    slots.erase(std::find(slots.begin(), slots.end(), found->second));
  }
  handles_.erase(found);
  return fail ? failureCode : kSuccess;
}

void RegistryDouble::AddKey(const std::u16string& path) { Make(roots_[0].get(), path, nullptr); }

// Creates the keys of the path that do not exist yet; an empty name sets the unnamed value.
void RegistryDouble::SetValue(const std::u16string& path, const std::u16string& name,
                              const std::u16string& data) {
  Node* node = Make(roots_[0].get(), path, nullptr);
  if (name.empty())
    node->defaultValue = data;
  else
    node->values[Folded(name)] = {name, data};
}

bool RegistryDouble::HasKey(const std::u16string& path) const {
  return Find(roots_[0].get(), path) != nullptr;
}

// An absent key, an absent value and an unset unnamed value all give nullopt, so use HasKey to
// tell the first case apart.
std::optional<std::u16string> RegistryDouble::Value(const std::u16string& path,
                                                    const std::u16string& name) const {
  const Node* node = Find(roots_[0].get(), path);
  if (node == nullptr) return std::nullopt;
  if (name.empty()) return node->defaultValue;
  auto found = node->values.find(Folded(name));
  if (found == node->values.end()) return std::nullopt;
  return found->second.second;
}

// Lists direct children only, in creation order; a missing key looks the same as one without
// subkeys.
std::vector<std::u16string> RegistryDouble::Subkeys(const std::u16string& path) const {
  std::vector<std::u16string> names;
  if (const Node* node = Find(roots_[0].get(), path))
    for (const auto& c : node->children) names.push_back(c->name);
  return names;
}

std::string RegistryDouble::Dump() const {
  std::vector<std::string> lines;
  // The lambda receives itself as an argument, since it cannot name itself in its own body. A key
  // gives one line, with its unnamed value if set, and one more for each named value, such as
  // HKCR\A [Name] = data.
  auto walk = [&](auto& self, const Node* node) -> void {
    const std::string path = PathOf(node);
    if (node->defaultValue)
      lines.push_back(path + " = " + Narrow(node->defaultValue->c_str()));
    else
      lines.push_back(path);
    for (const auto& [folded, value] : node->values)
      lines.push_back(path + " [" + Narrow(value.first.c_str()) + "] = " + Narrow(value.second.c_str()));
    for (const auto& c : node->children) self(self, c.get());
  };
  walk(walk, roots_[0].get());
  // Sorting makes the text independent of the order in which keys were created, so two states can
  // be compared as strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace tessarine::testing
