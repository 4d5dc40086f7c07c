// The module's other build on the same machine: the 64-bit module beside the 32-bit one (or the
// 32-bit beside the 64-bit). Each registers its class keys in its own view of the registry; the
// ProgIDs, the AppID entries, the type library's key and its interfaces' keys are one copy that
// both views share. Unregistering one build must leave the shared entries to the other.
#pragma once

#include "platform/win_types.h"

namespace tessarine::module {

// Whether the other build's view holds a server for one of the module's classes. Where the system
// has one view only (a 32-bit system, which ignores the view flag, or the POSIX store), the other
// view is this one, which names the same server: no other build. A registry error other than a
// missing key or value ends the check with its status.
HRESULT OtherBuildRegistered(bool& registered) noexcept;

// Removes what only this build registered: its class keys, in this view, and the type library's
// path for this build's target system. The shared entries stay.
HRESULT RemoveThisBuildOnly() noexcept;

}  // namespace tessarine::module
