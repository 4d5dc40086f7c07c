#include "object_map.h"

#include "automation/interfaces.h"
#include "class_factory.h"
#include "class_registration.h"
#include "core/status.h"
#include "module_state.h"
#include "objects/printers.h"
#include "objects/security.h"

namespace tessarine::module {
namespace {

constinit ObjectMapEntry entries[] = {
    {&CLSID_Printers, &UpdatePrintersRegistry, &CPrinters::Create, {nullptr}},
    {&CLSID_Security, &UpdateSecurityRegistry, &CSecurity::Create, {nullptr}},
};

}  // namespace

std::span<ObjectMapEntry> ObjectMap() noexcept { return entries; }

ObjectMapEntry* FindClass(REFCLSID clsid) noexcept {
  for (ObjectMapEntry& entry : entries) {
    if (IsEqualCLSID(*entry.clsid, clsid)) return &entry;
  }
  return nullptr;
}

HRESULT EnsureClassObject(ObjectMapEntry& entry, IClassFactory** classObject) noexcept {
  *classObject = entry.classObject.load(std::memory_order_acquire);
  if (*classObject != nullptr) return S_OK;

  platform::Lock* lock = ClassMapLock();
  if (lock == nullptr) return E_OUTOFMEMORY;
  platform::LockGuard guard(*lock);
  // A second look: another thread may have made it while this one waited.
  *classObject = entry.classObject.load(std::memory_order_acquire);
  if (*classObject != nullptr) return S_OK;

  IClassFactory* made = nullptr;
  RETURN_IF_FAILED(CClassFactory::Make(entry.createInstance, &made));
  entry.classObject.store(made, std::memory_order_release);
  *classObject = made;
  return S_OK;
}

void ReleaseClassObjects() noexcept {
  for (ObjectMapEntry& entry : entries) {
    if (IClassFactory* classObject = entry.classObject.exchange(nullptr)) classObject->Release();
  }
}

}  // namespace tessarine::module
