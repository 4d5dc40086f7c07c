#include "../type_libraries.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsTypeLibraries final : public TypeLibraries {
 public:
  HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept override { return ::LoadTypeLib(path, library); }
  HRESULT LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                         ITypeLib** library) noexcept override {
    return ::LoadRegTypeLib(libraryId, major, minor, locale, library);
  }
  HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) noexcept override {
    return ::RegisterTypeLib(library, const_cast<LPOLESTR>(fullPath), const_cast<LPOLESTR>(helpDir));
  }
  HRESULT UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                            SYSKIND system) noexcept override {
    return ::UnRegisterTypeLib(libraryId, major, minor, locale, system);
  }
};

}  // namespace

TypeLibraries& OwnTypeLibraries() noexcept {
  static WindowsTypeLibraries libraries;
  return libraries;
}

}  // namespace tessarine::platform
