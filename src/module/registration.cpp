// (Not yet built.)
#include "registration.h"

namespace tessarine::module {

HRESULT RegisterServer() noexcept { return E_NOTIMPL; }
HRESULT UnregisterServer() noexcept { return E_NOTIMPL; }

}  // namespace tessarine::module
