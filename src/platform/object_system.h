// The platform's object system as a client process uses it: an object of a class registered
// by ProgID or class identifier, and a module asked to register or unregister itself. On
// Windows this is COM; on POSIX a small form of it over the registry store: the class is found
// under HKEY_CLASSES_ROOT, its module loaded from the InprocServer32 key, and the object made
// through the module's DllGetClassObject.
#pragma once

#include <string>

#include "win_types.h"

namespace tessarine::platform {

// The object system for the calling thread while the scope lives (CoInitialize on Windows).
// On POSIX, modules loaded for objects stay loaded until the process ends.
class ObjectSystemScope {
 public:
  ObjectSystemScope() noexcept;
  ~ObjectSystemScope();
  ObjectSystemScope(const ObjectSystemScope&) = delete;
  ObjectSystemScope& operator=(const ObjectSystemScope&) = delete;
  HRESULT Status() const noexcept { return status_; }

 private:
  HRESULT status_;
};

// Creates an object of the class that `name` names, a ProgID or a braced class identifier,
// and asks it for `iid`. CO_E_CLASSSTRING for a ProgID that is not registered,
// REGDB_E_CLASSNOTREG for a class without an in-process server, the module's load error when
// its file cannot be loaded.
HRESULT CreateObject(LPCOLESTR name, REFIID iid, void** object) noexcept;

// Loads the module at `path` and calls its DllRegisterServer (registering) or
// DllUnregisterServer, as regsvr32 does; the entry point's result.
HRESULT CallModuleRegistration(LPCOLESTR path, bool registering) noexcept;

// True for the results that mean the class or its module cannot be reached at all.
bool IsComponentUnavailable(HRESULT result) noexcept;

// Which store the registrations are read from and written to, for messages: on POSIX, where a
// setting or the user chooses the file, its absolute path (UTF-8); empty on Windows, whose
// registry is the system's one.
std::string RegistryStoreName();

}  // namespace tessarine::platform
