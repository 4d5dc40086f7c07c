#include "type_library_registration.h"

#include <new>
#include <string>

#include "automation/interfaces.h"
#include "core/status.h"
#include "module_file.h"
#include "platform/automation.h"
#include "platform/strings.h"
#include "platform/type_libraries.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {

// Holds one reference to a loaded library.
class LibraryReference {
 public:
  ~LibraryReference() {
    if (library_ != nullptr) library_->Release();
  }
  ITypeLib** put() noexcept { return &library_; }
  ITypeLib* get() const noexcept { return library_; }

 private:
  ITypeLib* library_ = nullptr;
};

// The library from the module's file, or else from the file of the same base name with the
// extension ".tlb"; `loadedFrom` is the path that loaded.
HRESULT LoadModuleLibrary(LibraryReference& library, platform::UniqueBstr& loadedFrom) noexcept {
  std::u16string path;
  RETURN_IF_FAILED(GetModulePath(path));
  auto& libraries = platform::typeLibraries();
  if (FAILED(libraries.LoadTypeLib(Wide(path), library.put()))) {
    if (library.get() != nullptr) return E_FAIL;  // a failed load hands out nothing
    const LPCWSTR extension = platform::PathFindExtensionW(Wide(path));
    try {
      path.resize(static_cast<std::size_t>(extension - Wide(path)));
      path += u".tlb";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    RETURN_IF_FAILED(libraries.LoadTypeLib(Wide(path), library.put()));
  }
  if (library.get() == nullptr) return E_FAIL;
  loadedFrom.reset(platform::automation().SysAllocString(Wide(path)));
  return loadedFrom ? S_OK : E_OUTOFMEMORY;
}

// The path up to and including its last '\', '/' or ':'.
HRESULT HelpDirectory(BSTR path, std::u16string& directory) noexcept {
  const char16_t* text = Utf16(path);
  std::size_t cut = 0;
  for (std::size_t i = 0; text[i] != 0; ++i)
    if (text[i] == u'\\' || text[i] == u'/' || text[i] == u':') cut = i + 1;
  try {
    directory.assign(text, cut);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The library's attributes, released on every path.
class LibraryAttributes {
 public:
  explicit LibraryAttributes(ITypeLib* library) noexcept : library_(library) {}
  ~LibraryAttributes() {
    if (attributes_ != nullptr) library_->ReleaseTLibAttr(attributes_);
  }
  TLIBATTR** put() noexcept { return &attributes_; }
  const TLIBATTR* get() const noexcept { return attributes_; }

 private:
  ITypeLib* library_;
  TLIBATTR* attributes_ = nullptr;
};

}  // namespace

HRESULT RegisterTypeLibrary() noexcept {
  LibraryReference library;
  platform::UniqueBstr path;
  RETURN_IF_FAILED(LoadModuleLibrary(library, path));
  std::u16string helpDirectory;
  RETURN_IF_FAILED(HelpDirectory(path.get(), helpDirectory));
  return platform::typeLibraries().RegisterTypeLib(library.get(), path.get(), Wide(helpDirectory));
}

HRESULT UnregisterTypeLibrary() noexcept {
  LibraryReference library;
  platform::UniqueBstr path;
  RETURN_IF_FAILED(LoadModuleLibrary(library, path));
  LibraryAttributes attributes(library.get());
  RETURN_IF_FAILED(library.get()->GetLibAttr(attributes.put()));
  if (attributes.get() == nullptr) return E_FAIL;
  // The registration names the target system; the 64-bit build's library says SYS_WIN64.
  const SYSKIND system = attributes.get()->syskind == SYS_WIN64 ? SYS_WIN64 : SYS_WIN32;
  return platform::typeLibraries().UnRegisterTypeLib(attributes.get()->guid, kLibraryMajorVersion,
                                                     kLibraryMinorVersion, kLibraryLocale, system);
}

}  // namespace tessarine::module
