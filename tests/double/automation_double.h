// Automation strings and variants that can fail on demand. They pass through to this
// platform's own form, so strings made here can be freed by any code; the double counts the
// strings it handed out and has not seen freed (a string that the platform made elsewhere, as
// a type information's names, does not count when it is freed here).
#pragma once

#include <atomic>
#include <mutex>
#include <set>

#include "call_log.h"
#include "platform/automation.h"

namespace tessarine::testing {

class AutomationDouble final : public platform::Automation {
 public:
  explicit AutomationDouble(CallLog& log) : log_(log) {}

  BSTR SysAllocString(const OLECHAR* text) noexcept override;
  BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept override;
  UINT SysStringLen(BSTR text) noexcept override;
  UINT SysStringByteLen(BSTR text) noexcept override;
  void SysFreeString(BSTR text) noexcept override;
  HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept override;
  void VariantInit(VARIANTARG* variant) noexcept override;
  HRESULT VariantClear(VARIANTARG* variant) noexcept override;
  HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept override;
  HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                            VARTYPE type) noexcept override;

  // Strings allocated through this double and not yet freed through it.
  long LiveStrings() const { return live_.load(); }

 private:
  BSTR Count(BSTR text);
  CallLog& log_;
  std::atomic<long> live_{0};
  std::mutex mutex_;
  std::set<BSTR> handedOut_;
};

}  // namespace tessarine::testing
