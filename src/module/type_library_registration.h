// Registering and unregistering the module's type library.
#pragma once

#include "platform/win_types.h"

namespace tessarine::module {

// Loads the library from the module's file, or from the ".tlb" file beside it, and registers
// it with that path and the path's folder as help directory.
HRESULT RegisterTypeLibrary() noexcept;
// Loads it the same way and removes the registration of its identifier, version 1.0.
HRESULT UnregisterTypeLibrary() noexcept;

}  // namespace tessarine::module
