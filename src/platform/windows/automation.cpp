#include "../automation.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsAutomation final : public Automation {
 public:
  BSTR SysAllocString(const OLECHAR* text) noexcept override { return ::SysAllocString(text); }
  BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept override {
    return ::SysAllocStringLen(text, length);
  }
  UINT SysStringLen(BSTR text) noexcept override { return ::SysStringLen(text); }
  UINT SysStringByteLen(BSTR text) noexcept override { return ::SysStringByteLen(text); }
  void SysFreeString(BSTR text) noexcept override { ::SysFreeString(text); }
  HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept override {
    return ::VarBstrCat(left, right, result);
  }
  void VariantInit(VARIANTARG* variant) noexcept override { ::VariantInit(variant); }
  HRESULT VariantClear(VARIANTARG* variant) noexcept override { return ::VariantClear(variant); }
  HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept override {
    return ::VariantCopy(destination, const_cast<VARIANTARG*>(source));
  }
  HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                            VARTYPE type) noexcept override {
    return ::VariantChangeType(destination, const_cast<VARIANTARG*>(source), flags, type);
  }
};

}  // namespace

Automation& OwnAutomation() noexcept {
  static WindowsAutomation automation;
  return automation;
}

}  // namespace tessarine::platform
