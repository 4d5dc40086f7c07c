#include "own_forms.h"

namespace tessarine::platform {

Services DefaultServices() noexcept {
  Services s;
  s.spooler = &OwnSpooler();
  s.profile = &OwnProfile();
  s.versionInfo = &OwnVersionInfo();
  s.codePages = &OwnCodePages();
  s.systemMessages = &OwnSystemMessages();
  s.automation = &OwnAutomation();
  s.memory = &OwnMemory();
  s.locks = &OwnLocks();
  s.logonService = &OwnLogonService();
  s.registry = &OwnRegistry();
  s.moduleImage = &OwnModuleImage();
  s.typeLibraries = &OwnTypeLibraries();
  return s;
}

}  // namespace tessarine::platform
