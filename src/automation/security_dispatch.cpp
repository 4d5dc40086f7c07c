#include "objects/security.h"

namespace tessarine {

HRESULT CSecurity::GetTypeInfoCount(UINT*) noexcept { return E_NOTIMPL; }
HRESULT CSecurity::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept { return E_NOTIMPL; }
HRESULT CSecurity::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept { return E_NOTIMPL; }
HRESULT CSecurity::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept {
  return E_NOTIMPL;
}
HRESULT CSecurity::GetClassInfo(ITypeInfo**) noexcept { return E_NOTIMPL; }

}  // namespace tessarine
