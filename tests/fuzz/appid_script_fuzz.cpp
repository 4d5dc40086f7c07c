// The AppID text resource parser on any text: it either refuses the script or yields a tree
// whose every string index names a string of its own table and whose contents nest properly;
// and that tree, written back as a script (every name and text in quotes), reads as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/appid_script.h"
#include "core/registry_tree.h"

using namespace tessarine::core;

namespace {

void CheckTree(const OwnedRegistryTree& owned) {
  const RegistryTree tree = owned.View();
  long depth = 0;
  for (const std::uint32_t entry : tree.entries) {
    const TreeEntryKind kind = KindOf(entry);
    if (kind != TreeEntryKind::Root && FirstIndex(entry) >= tree.strings.size()) std::abort();
    if (SecondIndex(entry) >= tree.strings.size()) std::abort();
    if (kind == TreeEntryKind::Begin || kind == TreeEntryKind::Root) ++depth;  // a root opens its contents
    if (kind == TreeEntryKind::End && --depth < 0) std::abort();
  }
  if (depth != 0) std::abort();  // an accepted script closes all it opens
  for (const TreeString& s : tree.strings)
    if (s.text == nullptr) std::abort();
}

// The tree with its strings in place of their indices, to compare trees whose tables differ.
using Resolved = std::vector<std::tuple<TreeEntryKind, std::u16string, std::u16string, bool, bool>>;
Resolved Resolve(const RegistryTree& tree) {
  Resolved out;
  for (const std::uint32_t entry : tree.entries) {
    const TreeEntryKind kind = KindOf(entry);
    if (kind == TreeEntryKind::Root) {
      const std::u16string root(1, static_cast<char16_t>(u'0' + FirstIndex(entry)));
      out.emplace_back(kind, root, u"", false, false);
      continue;
    }
    const TreeString& first = tree.strings[FirstIndex(entry)];
    const TreeString& second = tree.strings[SecondIndex(entry)];
    out.emplace_back(kind, first.text, second.text, first.holdsReplacements, second.holdsReplacements);
  }
  return out;
}

std::u16string Quoted(const char16_t* text) { return u"\"" + std::u16string(text) + u"\""; }

// The script of a tree, one statement a line, as the module's own resource is written.
std::u16string Script(const RegistryTree& tree) {
  static const char16_t* const kRoots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                           u"HKEY_USERS"};
  std::u16string script;
  const char16_t* mark = nullptr;
  for (std::size_t i = 0; i < tree.entries.size(); ++i) {
    const std::uint32_t entry = tree.entries[i];
    const char16_t* first = tree.strings[FirstIndex(entry)].text;
    switch (KindOf(entry)) {
      case TreeEntryKind::Root:
        if (FirstIndex(entry) > 3) std::abort();
        script += u"root " + std::u16string(kRoots[FirstIndex(entry)]) + u" {\n";
        break;
      case TreeEntryKind::NoRemove:
        mark = u" keep";
        break;
      case TreeEntryKind::ForceRemove:
        mark = u" replace";
        break;
      case TreeEntryKind::Key:
        script += u"key " + Quoted(first);
        if (mark != nullptr) script += mark;
        mark = nullptr;
        if (i + 1 < tree.entries.size() && KindOf(tree.entries[i + 1]) == TreeEntryKind::Value &&
            FirstIndex(tree.entries[i + 1]) == 0) {
          script += u" = " + Quoted(tree.strings[SecondIndex(tree.entries[++i])].text);
        }
        if (i + 1 < tree.entries.size() && KindOf(tree.entries[i + 1]) == TreeEntryKind::Begin) {
          script += u" {";
          ++i;
        }
        script += u"\n";
        break;
      case TreeEntryKind::Value:
        if (FirstIndex(entry) == 0) std::abort();  // a default value comes only with its key
        script += u"value " + Quoted(first) + u" = " + Quoted(tree.strings[SecondIndex(entry)].text) + u"\n";
        break;
      case TreeEntryKind::End:
        script += u"}\n";
        break;
      default:
        std::abort();  // the reader makes no other entry
    }
  }
  if (mark != nullptr) std::abort();  // a mark belongs to the key after it
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Half the inputs as ASCII text (as the resource is written), half as raw UTF-16.
  std::u16string script;
  if (size > 0 && (data[0] & 1) != 0) {
    script.resize((size - 1) / 2);
    if (!script.empty()) std::memcpy(script.data(), data + 1, script.size() * 2);
  } else {
    for (std::size_t i = 1; i < size; ++i) script.push_back(static_cast<char16_t>(data[i]));
  }
  OwnedRegistryTree tree;
  const std::int32_t status = ParseAppIdScript(script, tree);
  if (status < 0) return 0;
  CheckTree(tree);

  OwnedRegistryTree again;
  if (ParseAppIdScript(Script(tree.View()), again) != 0) std::abort();
  if (Resolve(again.View()) != Resolve(tree.View())) std::abort();
  return 0;
}
