// A type-library service over files that a test names: each holds a library with an
// identifier and a target system. It records every load, registration and removal; any call
// can fail through the call log.
#pragma once

#include <string>
#include <vector>

#include "call_log.h"
#include "platform/type_libraries.h"

namespace tessarine::testing {

class TypeLibrariesDouble final : public platform::TypeLibraries {
 public:
  explicit TypeLibrariesDouble(CallLog& log) : log_(log) {}
  ~TypeLibrariesDouble();

  struct Registration {
    GUID libraryId;
    std::u16string path;
    std::u16string helpDirectory;
  };

  // A file (path compared without regard to case) that holds a loadable library.
  void AddLibraryFile(const std::u16string& path, const GUID& libraryId, SYSKIND system = SYS_WIN32);
  // What a failing call returns.
  HRESULT failure = static_cast<HRESULT>(0x80029C4A);  // TYPE_E_CANTLOADLIBRARY
  // True: every GetLibAttr of a loaded library fails with E_OUTOFMEMORY and hands out nothing.
  bool failAttributes = false;

  std::vector<Registration> registrations;
  long LiveLibraries() const { return live_; }
  long LiveAttributes() const { return attributes_; }

  HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept override;
  HRESULT LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                         ITypeLib** library) noexcept override;
  HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) noexcept override;
  HRESULT UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                            SYSKIND system) noexcept override;

  class Library;

 private:
  struct File {
    std::u16string path;
    GUID libraryId;
    SYSKIND system;
  };
  friend class Library;
  CallLog& log_;
  std::vector<File> files_;
  long live_ = 0;
  long attributes_ = 0;
};

}  // namespace tessarine::testing
