#include "class_registration.h"

#include <new>
#include <string>

#include "core/status.h"
#include "module_file.h"
#include "module_state.h"
#include "platform/module_image.h"
#include "registry_tree_apply.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {

constexpr UINT kExecutableTypeFlag = 0x2000;  // SHGFI_EXETYPE

// StringFromCLSID's text, freed with CoTaskMemFree on every path.
class TaskText {
 public:
  ~TaskText() {
    if (text_ != nullptr) platform::moduleImage().CoTaskMemFree(text_);
  }
  LPOLESTR* put() noexcept { return &text_; }
  const char16_t* get() const noexcept { return Utf16(text_); }

 private:
  LPOLESTR text_ = nullptr;
};

HRESULT LibraryIdText(std::u16string& text) noexcept {
  TaskText guid;
  RETURN_IF_FAILED(platform::moduleImage().StringFromCLSID(LibraryId(), guid.put()));
  if (guid.get() == nullptr) return E_OUTOFMEMORY;
  try {
    text.assign(guid.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT AddModuleReplacements(core::ReplacementMap& map) noexcept {
  std::u16string path;
  RETURN_IF_FAILED(GetModulePath(path));
  std::u16string libraryId;
  RETURN_IF_FAILED(LibraryIdText(libraryId));
  // Only an executable program has an executable type; this module is an in-process server.
  const bool executable = platform::moduleImage().SHGetFileInfoW(Wide(path), 0, kExecutableTypeFlag) != 0;
  RETURN_IF_FAILED(map.Add(u"Module", path));
  RETURN_IF_FAILED(map.Add(u"MODULEGUID", libraryId));
  RETURN_IF_FAILED(map.Add(u"MODULETYPE", executable ? u"LocalServer32" : u"InprocServer32"));
  return map.Add(u"APPID", kAppIdText);
}

HRESULT UpdateClassRegistry(const core::RegistryTree& tree, const char16_t* friendlyName,
                            bool write) noexcept {
  core::ReplacementMap map;
  RETURN_IF_FAILED(AddModuleReplacements(map));
  RETURN_IF_FAILED(map.Add(u"FriendlyName", friendlyName));
  return write ? WriteRegistryTree(tree, map, TreeRules::ClassTree)
               : RemoveRegistryTree(tree, map, TreeRules::ClassTree);
}

HRESULT UpdatePrintersRegistry(bool write) noexcept {
  return UpdateClassRegistry(core::PrintersRegistryTree(), u"Printers Object", write);
}

HRESULT UpdateSecurityRegistry(bool write) noexcept {
  return UpdateClassRegistry(core::SecurityRegistryTree(), u"Security Object", write);
}

}  // namespace tessarine::module
