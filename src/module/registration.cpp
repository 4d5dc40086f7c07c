/*
 * Runs the registration steps in a fixed order, AppID entries, then classes, then the type
 * library; removal takes the AppID entries last. The first failure ends either run without undoing
 * earlier steps.
 */
#include "registration.h"

#include "appid_registration.h"
#include "core/status.h"
#include "object_map.h"
#include "type_library_registration.h"

namespace tessarine::module {

HRESULT RegisterServer() noexcept {
  RETURN_IF_FAILED(WriteAppIdEntries());
  for (const ObjectMapEntry& entry : ObjectMap()) RETURN_IF_FAILED(entry.updateRegistry(true));
  return RegisterTypeLibrary();
}

HRESULT UnregisterServer() noexcept {
  for (const ObjectMapEntry& entry : ObjectMap()) RETURN_IF_FAILED(entry.updateRegistry(false));
  RETURN_IF_FAILED(UnregisterTypeLibrary());
  return RemoveAppIdEntries();
}

}  // namespace tessarine::module
