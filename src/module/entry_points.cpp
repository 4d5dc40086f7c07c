#include "entry_points.h"

#include "core/status.h"
#include "module_state.h"
#include "object_map.h"

namespace tessarine::module {

BOOL LoaderNotification(HINSTANCE, DWORD reason, LPVOID) noexcept {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  return InitialisationFailed() ? FALSE : TRUE;
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ObjectMapEntry* entry = FindClass(rclsid);
  if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;

  IClassFactory* classObject = nullptr;
  RETURN_IF_FAILED(EnsureClassObject(*entry, &classObject));
  const HRESULT hr = classObject->QueryInterface(riid, ppv);
  if (*ppv == nullptr && hr == S_OK) return CLASS_E_CLASSNOTAVAILABLE;
  return hr;
}

HRESULT CanUnloadNow() noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace tessarine::module
