// An object as a script passes one where a value is wanted (a dictionary item, a text stream's
// line): its value property answers a copy of `value()`, or fails once told to. It frees itself
// at its last release, so a reference that the component keeps shows as a leak and one that it
// drops too often as a use after free; `refs()` and `valueReads()` let a test look in between.
#pragma once

#include <cstdlib>

#include "platform/automation.h"
#include "platform/win_types.h"

namespace tessarine::testing {

class ValueObject final : public IDispatch {
 public:
  // A new object with one reference, the caller's, whose value is empty.
  static ValueObject* Make() { return new ValueObject; }
  static ValueObject* WithText(const char16_t* text) {
    ValueObject* object = Make();
    object->value_.vt = VT_BSTR;
    static_assert(sizeof(OLECHAR) == sizeof(char16_t), "automation strings are UTF-16");
    object->value_.bstrVal = platform::automation().SysAllocString(reinterpret_cast<const OLECHAR*>(text));
    return object;
  }
  static ValueObject* WithLong(LONG number) {
    ValueObject* object = Make();
    object->value_.vt = VT_I4;
    object->value_.lVal = number;
    return object;
  }

  VARIANT& value() { return value_; }
  void FailValue() { fails_ = true; }
  ULONG refs() const { return refs_; }
  int valueReads() const { return valueReads_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (params == nullptr) std::abort();  // every caller passes a block
    if (fails_ || id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0 || result == nullptr)
      return DISP_E_MEMBERNOTFOUND;
    ++valueReads_;
    return platform::automation().VariantCopy(result, &value_);
  }

 private:
  ValueObject() { platform::automation().VariantInit(&value_); }
  ~ValueObject() { platform::automation().VariantClear(&value_); }
  ULONG refs_ = 1;
  int valueReads_ = 0;
  bool fails_ = false;
  VARIANT value_;
};

}  // namespace tessarine::testing
