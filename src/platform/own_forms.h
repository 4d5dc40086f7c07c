// This platform's own form of each service, defined once in windows/ or posix/.
#pragma once

#include "services.h"

namespace tessarine::platform {

Spooler& OwnSpooler() noexcept;
Profile& OwnProfile() noexcept;
VersionInfo& OwnVersionInfo() noexcept;
CodePages& OwnCodePages() noexcept;
SystemMessages& OwnSystemMessages() noexcept;
Automation& OwnAutomation() noexcept;
Memory& OwnMemory() noexcept;
Locks& OwnLocks() noexcept;
LogonService& OwnLogonService() noexcept;
Registry& OwnRegistry() noexcept;
ModuleImage& OwnModuleImage() noexcept;
TypeLibraries& OwnTypeLibraries() noexcept;

}  // namespace tessarine::platform
