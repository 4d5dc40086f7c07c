// The work behind the module's exported entry points DllMain, DllGetClassObject and
// DllCanUnloadNow.
#pragma once

#include "platform/win_types.h"

namespace tessarine::module {

// DllMain: refuses the process attach when the module's start could not create its locks.
BOOL LoaderNotification(HINSTANCE instance, DWORD reason, LPVOID reserved) noexcept;
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept;
HRESULT CanUnloadNow() noexcept;

}  // namespace tessarine::module
