// The type-library service. (Not yet built: nothing loads.)
#include "../type_libraries.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class PosixTypeLibraries final : public TypeLibraries {
 public:
  HRESULT LoadTypeLib(LPCOLESTR, ITypeLib** library) noexcept override {
    if (library) *library = nullptr;
    return TYPE_E_CANTLOADLIBRARY;
  }
  HRESULT LoadRegTypeLib(REFGUID, WORD, WORD, LCID, ITypeLib** library) noexcept override {
    if (library) *library = nullptr;
    return TYPE_E_LIBNOTREGISTERED;
  }
  HRESULT RegisterTypeLib(ITypeLib*, LPCOLESTR, LPCOLESTR) noexcept override { return TYPE_E_REGISTRYACCESS; }
  HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) noexcept override { return TYPE_E_REGISTRYACCESS; }
};

}  // namespace

TypeLibraries& OwnTypeLibraries() noexcept {
  static PosixTypeLibraries libraries;
  return libraries;
}

}  // namespace tessarine::platform
