#include "objects/printers.h"

namespace tessarine {

HRESULT CPrinters::GetTypeInfoCount(UINT*) noexcept { return E_NOTIMPL; }
HRESULT CPrinters::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept { return E_NOTIMPL; }
HRESULT CPrinters::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept { return E_NOTIMPL; }
HRESULT CPrinters::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept {
  return E_NOTIMPL;
}
HRESULT CPrinters::GetClassInfo(ITypeInfo**) noexcept { return E_NOTIMPL; }

}  // namespace tessarine
