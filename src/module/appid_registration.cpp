/*
 * Writes and removes the AppID registry entries, which are described by a script stored as a
 * resource in the module's own file. Both operations take the same path: the file is loaded as
 * data, the script is converted to UTF-16 and parsed into a tree, and the tree is applied with a
 * map that holds the APPID value. Nothing is kept between calls, so each one reads the script
 * again.
 */
#include "appid_registration.h"

#include <new>
#include <string>

#include "class_registration.h"
#include "core/appid_script.h"
#include "core/status.h"
#include "module_file.h"
#include "objects/conversion_code_page.h"
#include "platform/code_pages.h"
#include "platform/module_image.h"
#include "registry_tree_apply.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {

// The module's file loaded as data, freed on every path.
class DataFile {
 public:
  ~DataFile() {
    // Load may have failed or never run, which leaves no handle to free. The object holds a single
    // handle, so call Load once for each object.
    if (module_ != nullptr) platform::moduleImage().FreeLibrary(module_);
  }
  HRESULT Load(const std::u16string& path) noexcept {
    module_ = platform::moduleImage().LoadLibraryExW(Wide(path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module_ != nullptr ? S_OK : FailureFromLastError();
  }
  HMODULE get() const noexcept { return module_; }

 private:
  HMODULE module_ = nullptr;
};

HRESULT ReadScript(std::u16string& script) noexcept {
  std::u16string path;
  RETURN_IF_FAILED(GetModulePath(path));
  // Must outlive the use of the bytes below: a locked resource points into the loaded file, and
  // the destructor frees it.
  DataFile file;
  RETURN_IF_FAILED(file.Load(path));
  auto& image = platform::moduleImage();
  // An integer resource identifier travels in the pointer argument itself; it is not the address
  // of a string.
  const auto name = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(kAppIdScriptResourceId));
  HRSRC resource = image.FindResourceW(file.get(), name, Wide(u"REGISTRY"));
  if (resource == nullptr) return FailureFromLastError();
  HGLOBAL loaded = image.LoadResource(file.get(), resource);
  if (loaded == nullptr) return FailureFromLastError();
  const DWORD size = image.SizeofResource(file.get(), resource);
  const auto* bytes = static_cast<LPCSTR>(image.LockResource(loaded));
  // The conversion takes the size as an int, hence the upper limit.
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return FailureFromLastError();

  auto& pages = platform::codePages();
  const UINT codePage = ConversionCodePage();
  // With no output buffer the call only returns the length needed. The byte count is explicit, so
  // the script needs no terminator.
  const int length = pages.MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (length <= 0) return FailureFromLastError();
  try {
    script.assign(static_cast<std::size_t>(length), u'\0');
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* out = reinterpret_cast<LPWSTR>(script.data());
  if (pages.MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), out, length) <= 0)
    return FailureFromLastError();
  return S_OK;
}

HRESULT AppIdReplacements(core::ReplacementMap& map) noexcept { return map.Add(u"APPID", kAppIdText); }

}  // namespace

HRESULT LoadAppIdEntries(core::OwnedRegistryTree& tree) noexcept {
  std::u16string script;
  RETURN_IF_FAILED(ReadScript(script));
  return core::ParseAppIdScript(script, tree);
}

HRESULT WriteAppIdEntries() noexcept {
  // The tree's constructor allocates and may throw; an exception that left this noexcept function
  // would end the process.
  try {
    core::ReplacementMap map;
    RETURN_IF_FAILED(AppIdReplacements(map));
    core::OwnedRegistryTree tree;
    RETURN_IF_FAILED(LoadAppIdEntries(tree));
    const HRESULT written = WriteRegistryTree(tree.View(), map, TreeRules::AppIdEntries);
    // A failed write may have left some entries behind, so they are removed again. The result of
    // that removal is dropped, and the caller gets the status of the write.
    if (FAILED(written)) RemoveRegistryTree(tree.View(), map, TreeRules::AppIdEntries);
    return written;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Removal depends on the script too: if it cannot be read or parsed, the function returns that
// failure before it touches the registry.
HRESULT RemoveAppIdEntries() noexcept {
  try {
    core::ReplacementMap map;
    RETURN_IF_FAILED(AppIdReplacements(map));
    core::OwnedRegistryTree tree;
    RETURN_IF_FAILED(LoadAppIdEntries(tree));
    return RemoveRegistryTree(tree.View(), map, TreeRules::AppIdEntries);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tessarine::module
