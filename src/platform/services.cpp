/*
 * Keeps one process-wide table of service pointers, filled from the defaults on first use; a
 * scoped object overlays some entries and later puts the whole table back.
 */
#include "services.h"

namespace tessarine::platform {
namespace {

Services& InForce() noexcept {
  static Services services = DefaultServices();
  return services;
}

template <typename T>
void Replace(T*& slot, T* replacement) noexcept {
  if (replacement != nullptr) slot = replacement;
}

}  // namespace

const Services& Current() noexcept { return InForce(); }

// The table is copied before any entry changes; with only `spooler` set, the other eleven pointers
// stay as they were.
ScopedServices::ScopedServices(const Services& replacement) noexcept : previous_(InForce()) {
  Services& s = InForce();
  Replace(s.spooler, replacement.spooler);
  Replace(s.profile, replacement.profile);
  Replace(s.versionInfo, replacement.versionInfo);
  Replace(s.codePages, replacement.codePages);
  Replace(s.systemMessages, replacement.systemMessages);
  Replace(s.automation, replacement.automation);
  Replace(s.memory, replacement.memory);
  Replace(s.locks, replacement.locks);
  Replace(s.logonService, replacement.logonService);
  Replace(s.registry, replacement.registry);
  Replace(s.moduleImage, replacement.moduleImage);
  Replace(s.typeLibraries, replacement.typeLibraries);
}

// Nested scopes must end in reverse order, since each restores the full table it saw at its start.
ScopedServices::~ScopedServices() { InForce() = previous_; }

}  // namespace tessarine::platform
