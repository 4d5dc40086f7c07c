// VariantChangeType of the POSIX form.
#include <cstdio>

#include "oleauto_api.h"

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT /*flags*/,
                          VARTYPE type) noexcept {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (source->vt == type) return VariantCopy(destination, source);
  if (type == VT_BSTR && source->vt == VT_I4) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(source->lVal));
    OLECHAR wide[16];
    for (int i = 0; i < n; ++i) wide[i] = static_cast<OLECHAR>(digits[i]);
    BSTR text = SysAllocStringLen(wide, static_cast<UINT>(n));
    if (text == nullptr) return E_OUTOFMEMORY;
    VariantClear(destination);
    destination->vt = VT_BSTR;
    destination->bstrVal = text;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}
