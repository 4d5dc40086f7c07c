// The compiled description of registry entries: a sequence of 32-bit words and a table of
// strings. Each word holds its kind in the top 4 bits, a first string index in the next 14 bits
// and a second string index in the low 14 bits. String 0 is the empty string.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace tessarine::core {

enum class TreeEntryKind : std::uint32_t {
  NoRemove = 1,     // the next key entry's key survives removal (first: its name)
  ForceRemove = 2,  // the next key entry's key is cleared before it is written (first: its name)
  Key = 3,          // a subkey of the key whose contents are being read (first: its name)
  Begin = 5,        // the contents of the key last named
  End = 6,          // end of the contents
  Root = 7,         // a predefined key, numbered by the first index; its contents follow
  Value = 8,        // a string value: first is the name (0: the default value), second the data
};

inline constexpr std::uint32_t kMaxStringIndex = 0x3FFF;

constexpr std::uint32_t TreeEntry(TreeEntryKind kind, std::uint32_t first = 0,
                                  std::uint32_t second = 0) noexcept {
  return (static_cast<std::uint32_t>(kind) << 28) | ((first & kMaxStringIndex) << 14) |
         (second & kMaxStringIndex);
}
constexpr TreeEntryKind KindOf(std::uint32_t entry) noexcept {
  return static_cast<TreeEntryKind>(entry >> 28);
}
constexpr std::uint32_t FirstIndex(std::uint32_t entry) noexcept { return (entry >> 14) & kMaxStringIndex; }
constexpr std::uint32_t SecondIndex(std::uint32_t entry) noexcept { return entry & kMaxStringIndex; }

struct TreeString {
  const char16_t* text;
  bool holdsReplacements;
};

struct RegistryTree {
  std::span<const std::uint32_t> entries;
  std::span<const TreeString> strings;
};

// The predefined key numbers that a root entry names.
enum class PredefinedKey : std::uint32_t { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2, Users = 3 };

// A tree built at run time (from the AppID script): it owns its strings.
class OwnedRegistryTree {
 public:
  OwnedRegistryTree();
  OwnedRegistryTree(OwnedRegistryTree&&) noexcept = default;
  OwnedRegistryTree& operator=(OwnedRegistryTree&&) noexcept = default;

  // Adds a string and returns its index; may throw std::bad_alloc. A full table gives 0.
  std::uint32_t AddString(std::u16string text, bool holdsReplacements);
  void Add(std::uint32_t entry) { entries_.push_back(entry); }

  // The tree as the writer and remover read it; valid until this object changes.
  RegistryTree View() const noexcept { return {entries_, views_}; }

 private:
  std::vector<std::uint32_t> entries_;
  std::deque<std::u16string> texts_;
  std::vector<TreeString> views_;
};

// The registry trees of the two classes, in the order in which they are written.
const RegistryTree& PrintersRegistryTree() noexcept;
const RegistryTree& SecurityRegistryTree() noexcept;

}  // namespace tessarine::core
