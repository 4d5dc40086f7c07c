// Late-bound dispatch of Printers: by the type information of IPrinters from the registered
// type library, which calls the object's own IPrinters call table.
#include "objects/printers.h"
#include "type_info_cache.h"

namespace tessarine {

HRESULT CPrinters::GetTypeInfoCount(UINT* pctinfo) noexcept {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

// Every index gives the one type information there is.
HRESULT CPrinters::GetTypeInfo(UINT, LCID lcid, ITypeInfo** ppTInfo) noexcept {
  if (ppTInfo == nullptr) return E_POINTER;
  return automation::PrintersInterfaceCache().HandOut(lcid, ppTInfo);
}

HRESULT CPrinters::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                 DISPID* rgDispId) noexcept {
  automation::TypeInfoCache& cache = automation::PrintersInterfaceCache();
  const HRESULT loaded = cache.Load(lcid);
  ITypeInfo* info = cache.typeInfo();
  if (info == nullptr) return loaded;
  if (!cache.hasNameMap()) return info->GetIDsOfNames(rgszNames, cNames, rgDispId);
  for (UINT i = 0; i < cNames; ++i) {
    // A name not spelt as the library spells it (or a parameter name after the member's) sends
    // the whole request to the type information's own lookup, which ignores case and resolves
    // the names after the first as the member's parameters.
    if (!cache.FindName(rgszNames[i], rgDispId[i])) return info->GetIDsOfNames(rgszNames, cNames, rgDispId);
  }
  return loaded;
}

HRESULT CPrinters::Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                          VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept {
  automation::TypeInfoCache& cache = automation::PrintersInterfaceCache();
  const HRESULT loaded = cache.Load(lcid);
  ITypeInfo* info = cache.typeInfo();
  if (info == nullptr) return loaded;
  return info->Invoke(static_cast<IPrinters*>(this), dispIdMember, wFlags, pDispParams, pVarResult,
                      pExcepInfo, puArgErr);
}

HRESULT CPrinters::GetClassInfo(ITypeInfo** ppTI) noexcept {
  if (ppTI == nullptr) return E_POINTER;
  return automation::PrintersClassCache().HandOut(0, ppTI);
}

}  // namespace tessarine
