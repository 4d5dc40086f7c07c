// Calls by name through IDispatch, as a page script makes them: the member's DISPID from
// GetIDsOfNames, then Invoke with the arguments as variants (held last first).
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"
#include "text.h"

namespace tessarine::tool {

// An argument or result variant, cleared on every path out.
class Variant {
 public:
  Variant() noexcept { VariantInit(&value_); }
  explicit Variant(LONG number) noexcept : Variant() {
    value_.vt = VT_I4;
    value_.lVal = number;
  }
  // A string argument (null when memory is short; the call then fails as the component would).
  explicit Variant(const Wide& text) noexcept : Variant() {
    value_.vt = VT_BSTR;
    value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* get() noexcept { return &value_; }
  const VARIANT& value() const noexcept { return value_; }

 private:
  VARIANT value_;
};

class LateBound {
 public:
  explicit LateBound(IDispatch* object) noexcept : object_(object) {}

  // Calls the method `name` with `arguments` in source order. On failure `error` says why,
  // in the component's words when it raised an exception.
  HRESULT Call(const char16_t* name, std::vector<Variant*> arguments, Variant& result,
               std::string& error) noexcept;

 private:
  IDispatch* object_;
};

// Owns one interface reference.
template <typename Interface>
class Reference {
 public:
  Reference() noexcept = default;
  ~Reference() {
    if (p_ != nullptr) p_->Release();
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  Interface* get() const noexcept { return p_; }
  void** put() noexcept { return reinterpret_cast<void**>(&p_); }

 private:
  Interface* p_ = nullptr;
};

}  // namespace tessarine::tool
