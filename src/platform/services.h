// The platform seam: one interface per platform service, chosen once per process.
//
// Each service has three forms: Windows (real Win32 calls, windows/), POSIX (what runs on
// Linux, posix/) and a test double (tests/double/). The logic reaches a service only through
// the accessors below; a test installs doubles with ScopedServices and gets the process's own
// forms back when it goes out of scope.
#pragma once

namespace tessarine::platform {

class Spooler;
class Profile;
class VersionInfo;
class CodePages;
class SystemMessages;
class Automation;
class Memory;
class Locks;
class LogonService;
class Registry;
class ModuleImage;
class TypeLibraries;

struct Services {
  Spooler* spooler = nullptr;
  Profile* profile = nullptr;
  VersionInfo* versionInfo = nullptr;
  CodePages* codePages = nullptr;
  SystemMessages* systemMessages = nullptr;
  Automation* automation = nullptr;
  Memory* memory = nullptr;
  Locks* locks = nullptr;
  LogonService* logonService = nullptr;
  Registry* registry = nullptr;
  ModuleImage* moduleImage = nullptr;
  TypeLibraries* typeLibraries = nullptr;
};

// This platform's own forms: each one's accessor (own_forms.h) is defined once in windows/ or
// posix/.
Services DefaultServices() noexcept;

// The forms in force. Reading is lock-free; tests change them only while no other thread runs.
const Services& Current() noexcept;

// Installs the non-null members of `replacement` for the lifetime of the object.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& replacement) noexcept;
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

inline Spooler& spooler() noexcept { return *Current().spooler; }
inline Profile& profile() noexcept { return *Current().profile; }
inline VersionInfo& versionInfo() noexcept { return *Current().versionInfo; }
inline CodePages& codePages() noexcept { return *Current().codePages; }
inline SystemMessages& systemMessages() noexcept { return *Current().systemMessages; }
inline Automation& automation() noexcept { return *Current().automation; }
inline Memory& memory() noexcept { return *Current().memory; }
inline Locks& locks() noexcept { return *Current().locks; }
inline LogonService& logonService() noexcept { return *Current().logonService; }
inline Registry& registry() noexcept { return *Current().registry; }
inline ModuleImage& moduleImage() noexcept { return *Current().moduleImage; }
inline TypeLibraries& typeLibraries() noexcept { return *Current().typeLibraries; }

}  // namespace tessarine::platform
