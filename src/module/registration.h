// Self-registration: the work behind DllRegisterServer and DllUnregisterServer.
#pragma once

#include "platform/win_types.h"

namespace tessarine::module {

HRESULT RegisterServer() noexcept;
HRESULT UnregisterServer() noexcept;

}  // namespace tessarine::module
