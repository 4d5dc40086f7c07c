// The AppID text resource parser on any text: it either refuses the script or yields a tree
// whose every string index names a string of its own table and whose contents nest properly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
  if (status >= 0) CheckTree(tree);
  return 0;
}
