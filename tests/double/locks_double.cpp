/*
 * Hands out the platform's own locks, or null when the log plans a failure.
 */
#include "locks_double.h"

#include "platform/own_forms.h"

namespace tessarine::testing {

std::unique_ptr<platform::Lock> LocksDouble::CreateLock() noexcept {
  if (log_.Record("InitializeCriticalSection")) return nullptr;
  return platform::OwnLocks().CreateLock();
}

}  // namespace tessarine::testing
