#include "automation_double.h"

#include "platform/own_forms.h"

namespace tessarine::testing {
namespace {
platform::Automation& Real() { return platform::OwnAutomation(); }
}  // namespace

BSTR AutomationDouble::SysAllocString(const OLECHAR* text) noexcept {
  if (log_.Record("SysAllocString")) return nullptr;
  BSTR s = Real().SysAllocString(text);
  if (s != nullptr) ++live_;
  return s;
}

BSTR AutomationDouble::SysAllocStringLen(const OLECHAR* text, UINT length) noexcept {
  if (log_.Record("SysAllocStringLen")) return nullptr;
  BSTR s = Real().SysAllocStringLen(text, length);
  if (s != nullptr) ++live_;
  return s;
}

UINT AutomationDouble::SysStringLen(BSTR text) noexcept { return Real().SysStringLen(text); }
UINT AutomationDouble::SysStringByteLen(BSTR text) noexcept { return Real().SysStringByteLen(text); }

void AutomationDouble::SysFreeString(BSTR text) noexcept {
  log_.Record("SysFreeString");
  if (text != nullptr) --live_;
  Real().SysFreeString(text);
}

HRESULT AutomationDouble::VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept {
  if (log_.Record("VarBstrCat")) return E_OUTOFMEMORY;
  HRESULT hr = Real().VarBstrCat(left, right, result);
  if (SUCCEEDED(hr)) ++live_;
  return hr;
}

void AutomationDouble::VariantInit(VARIANTARG* variant) noexcept { Real().VariantInit(variant); }

HRESULT AutomationDouble::VariantClear(VARIANTARG* variant) noexcept {
  log_.Record("VariantClear");
  return Real().VariantClear(variant);
}

HRESULT AutomationDouble::VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept {
  if (log_.Record("VariantCopy")) return E_OUTOFMEMORY;
  return Real().VariantCopy(destination, source);
}

HRESULT AutomationDouble::VariantChangeType(VARIANTARG* destination, const VARIANTARG* source,
                                            USHORT flags, VARTYPE type) noexcept {
  if (log_.Record("VariantChangeType")) return E_OUTOFMEMORY;
  return Real().VariantChangeType(destination, source, flags, type);
}

}  // namespace tessarine::testing
