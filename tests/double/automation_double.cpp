#include "automation_double.h"

#include "platform/own_forms.h"

namespace tessarine::testing {
namespace {
platform::Automation& Real() { return platform::OwnAutomation(); }
}  // namespace

BSTR AutomationDouble::Count(BSTR text) {
  if (text == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  handedOut_.insert(text);
  ++live_;
  return text;
}

BSTR AutomationDouble::SysAllocString(const OLECHAR* text) noexcept {
  if (log_.Record("SysAllocString")) return nullptr;
  return Count(Real().SysAllocString(text));
}

BSTR AutomationDouble::SysAllocStringLen(const OLECHAR* text, UINT length) noexcept {
  if (log_.Record("SysAllocStringLen")) return nullptr;
  return Count(Real().SysAllocStringLen(text, length));
}

UINT AutomationDouble::SysStringLen(BSTR text) noexcept { return Real().SysStringLen(text); }
UINT AutomationDouble::SysStringByteLen(BSTR text) noexcept { return Real().SysStringByteLen(text); }

void AutomationDouble::SysFreeString(BSTR text) noexcept {
  log_.Record("SysFreeString");
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (handedOut_.erase(text) != 0) --live_;
  }
  Real().SysFreeString(text);
}

HRESULT AutomationDouble::VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept {
  if (log_.Record("VarBstrCat")) return E_OUTOFMEMORY;
  HRESULT hr = Real().VarBstrCat(left, right, result);
  if (SUCCEEDED(hr)) Count(*result);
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
