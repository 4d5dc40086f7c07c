// (Not yet built: the registry trees of the two classes come with self-registration.)
#include "class_registration.h"

namespace tessarine::module {

HRESULT UpdatePrintersRegistry(bool) noexcept { return E_NOTIMPL; }
HRESULT UpdateSecurityRegistry(bool) noexcept { return E_NOTIMPL; }

}  // namespace tessarine::module
