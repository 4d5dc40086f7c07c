// OLE Automation strings and variants, and owners for them.
#pragma once

#include <utility>

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class Automation {
 public:
  virtual BSTR SysAllocString(const OLECHAR* text) noexcept = 0;
  virtual BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept = 0;
  virtual UINT SysStringLen(BSTR text) noexcept = 0;
  virtual UINT SysStringByteLen(BSTR text) noexcept = 0;
  virtual void SysFreeString(BSTR text) noexcept = 0;
  virtual HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept = 0;
  virtual void VariantInit(VARIANTARG* variant) noexcept = 0;
  virtual HRESULT VariantClear(VARIANTARG* variant) noexcept = 0;
  virtual HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept = 0;
  virtual HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                                    VARTYPE type) noexcept = 0;

 protected:
  ~Automation() = default;
};

// Owns one automation string; frees it through the automation service in force.
class UniqueBstr {
 public:
  UniqueBstr() noexcept = default;
  explicit UniqueBstr(BSTR text) noexcept : text_(text) {}
  UniqueBstr(UniqueBstr&& other) noexcept : text_(other.release()) {}
  UniqueBstr& operator=(UniqueBstr&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueBstr() { reset(); }

  BSTR get() const noexcept { return text_; }
  explicit operator bool() const noexcept { return text_ != nullptr; }
  BSTR release() noexcept { return std::exchange(text_, nullptr); }
  void reset(BSTR text = nullptr) noexcept {
    BSTR old = std::exchange(text_, text);
    if (old != nullptr) automation().SysFreeString(old);
  }
  // For out parameters: frees what is held and hands out the slot.
  BSTR* put() noexcept {
    reset();
    return &text_;
  }

 private:
  BSTR text_ = nullptr;
};

// Owns one variant; clears it through the automation service in force.
class UniqueVariant {
 public:
  UniqueVariant() noexcept { automation().VariantInit(&value_); }
  ~UniqueVariant() { automation().VariantClear(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;

  VARIANT* get() noexcept { return &value_; }
  const VARIANT* get() const noexcept { return &value_; }
  VARIANT* operator->() noexcept { return &value_; }
  void reset() noexcept { automation().VariantClear(&value_); }

 private:
  VARIANT value_;
};

}  // namespace tessarine::platform
