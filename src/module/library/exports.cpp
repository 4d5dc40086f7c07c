// The module's exported entry points. Their work is in module/entry_points.cpp and
// module/registration.cpp; here they only take the names the platform's loader looks for.
#include "module/entry_points.h"
#include "module/registration.h"

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return tessarine::module::GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return tessarine::module::CanUnloadNow(); }

STDAPI DllRegisterServer() { return tessarine::module::RegisterServer(); }

STDAPI DllUnregisterServer() { return tessarine::module::UnregisterServer(); }
