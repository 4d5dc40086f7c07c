// The module's own state: its instance handle, the count of reasons to stay loaded, the
// termination list and the lock for shared static data.
#pragma once

#include "platform/locks.h"
#include "platform/win_types.h"

namespace tessarine::module {

HINSTANCE Instance() noexcept;
const GUID& LibraryId() noexcept;

void Lock() noexcept;       // one more reason to stay loaded
void Unlock() noexcept;     // one fewer
LONG LockCount() noexcept;  // how many there are; at 0 the module may be unloaded

// Adds a clean-up action, run at module termination (most recent first); false when it cannot.
bool AddTerminationAction(void (*action)(void* context), void* context) noexcept;

// The re-entrant lock that guards each type-information cache and the termination list.
platform::Lock& SharedStaticDataLock() noexcept;

// The start and the end of the module's life. The state is set up when the module is loaded
// (before DllMain); Terminate runs when it is unloaded. A test may end and start the module
// again to see a fresh load; Start then sets up what Terminate took down.
void Start() noexcept;
void Terminate() noexcept;
// Records the handle the loader gave the module; null (the default) names the main program.
void SetInstance(HINSTANCE instance) noexcept;
// True when one of the module's locks could not be created at start: DllMain refuses the load.
bool InitialisationFailed() noexcept;
// Serialises the making of class objects; null only when it could not be created.
platform::Lock* ClassMapLock() noexcept;

}  // namespace tessarine::module
