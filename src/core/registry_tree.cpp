/*
 * Describes the registry entries of two COM classes as data and gives a tree its storage when it
 * is built at run time. The two class trees share one constant array of entry words, and each
 * pairs it with its own string table. A word refers to strings only by index, so the same words
 * yield different keys and values depending on the table beside them. A run-time tree works the
 * same way: AddString supplies the indices, Add stores the words made from them, and View exposes
 * both as spans.
 */
#include "registry_tree.h"

#include <array>

namespace tessarine::core {
namespace {

using K = TreeEntryKind;

// Both class trees share one shape; they differ only in their strings. The string indices:
enum S : std::uint32_t {
  // Must stay 0: a value entry whose name index is 0 sets the key's default value. The other
  // enumerators follow the order of the rows in ClassStrings, so a new string needs its enumerator
  // and its row at the same position.
  kEmpty,
  kVersionedProgId,
  kFriendlyName,
  kClsidKey,
  kClassId,
  kProgId,
  kCurVer,
  kProgIdKey,
  kVersionIndependentProgIdKey,
  kProgrammable,
  kModuleType,
  kModule,
  kThreadingModelName,
  kThreadingModel,
  kAppIdName,
  kAppId,
  kTypeLibKey,
  kModuleGuid,
  // Sizes the string table. A surplus row there fails to compile, but a forgotten one compiles and
  // leaves the last row with a null text.
  kStringCount
};

// The empty comments at the start of a line show how deep the entry is nested.
constexpr std::uint32_t kClassTreeEntries[] = {
    TreeEntry(K::Root, 0),
    TreeEntry(K::Key, kVersionedProgId),
    TreeEntry(K::Value, kEmpty, kFriendlyName),
    TreeEntry(K::Begin),
    /**/ TreeEntry(K::Key, kClsidKey),
    /**/ TreeEntry(K::Value, kEmpty, kClassId),
    TreeEntry(K::End),
    TreeEntry(K::Key, kProgId),
    TreeEntry(K::Value, kEmpty, kFriendlyName),
    TreeEntry(K::Begin),
    /**/ TreeEntry(K::Key, kClsidKey),
    /**/ TreeEntry(K::Value, kEmpty, kClassId),
    /**/ TreeEntry(K::Key, kCurVer),
    /**/ TreeEntry(K::Value, kEmpty, kVersionedProgId),
    TreeEntry(K::End),
    TreeEntry(K::NoRemove, kClsidKey),
    TreeEntry(K::Key, kClsidKey),
    TreeEntry(K::Begin),
    /**/ TreeEntry(K::ForceRemove, kClassId),
    /**/ TreeEntry(K::Key, kClassId),
    /**/ TreeEntry(K::Value, kEmpty, kFriendlyName),
    /**/ TreeEntry(K::Begin),
    /*    */ TreeEntry(K::Key, kProgIdKey),
    /*    */ TreeEntry(K::Value, kEmpty, kVersionedProgId),
    /*    */ TreeEntry(K::Key, kVersionIndependentProgIdKey),
    /*    */ TreeEntry(K::Value, kEmpty, kProgId),
    /*    */ TreeEntry(K::ForceRemove, kProgrammable),
    /*    */ TreeEntry(K::Key, kProgrammable),
    /*    */ TreeEntry(K::Key, kModuleType),
    /*    */ TreeEntry(K::Value, kEmpty, kModule),
    /*    */ TreeEntry(K::Begin),
    /*        */ TreeEntry(K::Value, kThreadingModelName, kThreadingModel),
    /*    */ TreeEntry(K::End),
    /*    */ TreeEntry(K::Value, kAppIdName, kAppId),
    /*    */ TreeEntry(K::Key, kTypeLibKey),
    /*    */ TreeEntry(K::Value, kEmpty, kModuleGuid),
    /**/ TreeEntry(K::End),
    TreeEntry(K::End),
    TreeEntry(K::End),  // the root's contents
};

// A row's position is its string index: kCurVer is 6, and row 6, counted from 0, is CurVer. The
// entry for a key's default value with kFriendlyName is thus the word 0x80000002: kind 8 on top,
// name index 0, data index 2.
constexpr std::array<TreeString, kStringCount> ClassStrings(const char16_t* versionedProgId,
                                                            const char16_t* progId, const char16_t* classId,
                                                            const char16_t* threadingModel) {
  // The flag is true just for the rows with a %NAME% place; the caller's strings go in as literal
  // text.
  return {{
      {u"", false},
      {versionedProgId, false},
      {u"%FriendlyName%", true},
      {u"CLSID", false},
      {classId, false},
      {progId, false},
      {u"CurVer", false},
      {u"ProgID", false},
      {u"VersionIndependentProgID", false},
      {u"Programmable", false},
      {u"%MODULETYPE%", true},
      {u"%MODULE%", true},
      {u"ThreadingModel", false},
      {threadingModel, false},
      {u"AppID", false},
      {u"%APPID%", true},
      {u"TypeLib", false},
      {u"%MODULEGUID%", true},
  }};
}

constexpr auto kPrintersStrings = ClassStrings(u"Tessarine.Printers.1", u"Tessarine.Printers",
                                               u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}", u"apartment");
constexpr auto kSecurityStrings = ClassStrings(u"Tessarine.Security.1", u"Tessarine.Security",
                                               u"{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}", u"neutral");

}  // namespace

const RegistryTree& PrintersRegistryTree() noexcept {
  // The tree holds only spans. Both arrays have static storage, so the spans do not dangle after
  // the return.
  static const RegistryTree tree{kClassTreeEntries, kPrintersStrings};
  return tree;
}

const RegistryTree& SecurityRegistryTree() noexcept {
  static const RegistryTree tree{kClassTreeEntries, kSecurityStrings};
  return tree;
}

// Takes index 0 for the empty string, as the entry format requires. Later strings start at 1,
// which leaves 0 free to mean a full table.
OwnedRegistryTree::OwnedRegistryTree() { AddString(u"", false); }

// Equal strings are not merged; each call takes a new index. The last one is 0x3FFF, the largest
// that fits in 14 bits, so with 16384 strings held the call adds nothing.
std::uint32_t OwnedRegistryTree::AddString(std::u16string text, bool holdsReplacements) {
  if (texts_.size() > kMaxStringIndex) return 0;
  // A deque keeps its elements in place as it grows, so the views stay valid.
  texts_.push_back(std::move(text));
  // A short string may keep its characters inside the string object itself, so this pointer would
  // dangle if the container moved its elements.
  views_.push_back({texts_.back().c_str(), holdsReplacements});
  return static_cast<std::uint32_t>(texts_.size() - 1);
}

}  // namespace tessarine::core
