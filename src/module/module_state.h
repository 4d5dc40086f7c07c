// The module's own state: its instance handle, the count of reasons to stay loaded, the
// termination list and the lock for shared static data.
#pragma once

#include "platform/locks.h"
#include "platform/win_types.h"

namespace tessarine::module {

HINSTANCE Instance() noexcept;
const GUID& LibraryId() noexcept;

void Lock() noexcept;      // one more reason to stay loaded
void Unlock() noexcept;    // one fewer
LONG LockCount() noexcept; // ModuleLockCount

// Adds a clean-up action, run at module termination (most recent first); false when it cannot.
bool AddTerminationAction(void (*action)(void* context), void* context) noexcept;

// The re-entrant lock that guards each type-information cache and the termination list.
platform::Lock& SharedStaticDataLock() noexcept;

}  // namespace tessarine::module
