// The loader's notifications on Windows. The module state was set up when the module was
// loaded; the process attach records the handle the loader gave and reports whether that
// start succeeded.
#include "module/entry_points.h"
#include "module/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) tessarine::module::SetInstance(instance);
  return tessarine::module::LoaderNotification(instance, reason, reserved);
}
