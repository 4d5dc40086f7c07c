// The type-library service: loading, registering and unregistering type libraries.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class TypeLibraries {
 public:
  // On success the caller owns one reference to the library and must Release it, as COM requires
  // of out parameters.
  virtual HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept = 0;
  virtual HRESULT LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                 ITypeLib** library) noexcept = 0;
  virtual HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) noexcept = 0;
  // The library is named by identifier, version, locale and system kind, so no loaded ITypeLib is
  // passed in.
  virtual HRESULT UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                    SYSKIND system) noexcept = 0;

 protected:
  ~TypeLibraries() = default;
};

}  // namespace tessarine::platform
