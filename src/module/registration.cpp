#include "registration.h"

#include "appid_registration.h"
#include "class_registration.h"
#include "core/status.h"
#include "type_library_registration.h"

namespace tessarine::module {
namespace {

// The classes' registration operations, in class-map order.
constexpr HRESULT (*kClassRegistrations[])(RegistryDirection) noexcept = {
    UpdatePrintersRegistry,
    UpdateSecurityRegistry,
};

}  // namespace

HRESULT RegisterServer() noexcept {
  RETURN_IF_FAILED(WriteAppIdEntries());
  for (auto update : kClassRegistrations) RETURN_IF_FAILED(update(RegistryDirection::Write));
  return RegisterTypeLibrary();
}

HRESULT UnregisterServer() noexcept {
  for (auto update : kClassRegistrations) RETURN_IF_FAILED(update(RegistryDirection::Remove));
  RETURN_IF_FAILED(UnregisterTypeLibrary());
  return RemoveAppIdEntries();
}

}  // namespace tessarine::module
