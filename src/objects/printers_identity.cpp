// Object identity of Printers (its interface search, reference count and aggregation) and its
// safety options.
#include "module/creation.h"
#include "module/module_state.h"
#include "module/object_identity.h"
#include "module/object_memory.h"
#include "printers.h"

namespace tessarine {
namespace {

// The interfaces the object answers, in the order they are searched; IUnknown gives the first.
constexpr module::AnsweredInterface<CPrinters> kInterfaces[] = {
    {&IID_IPrinters, [](CPrinters& o) noexcept -> IUnknown* { return static_cast<IPrinters*>(&o); }},
    {&IID_IDispatch, [](CPrinters& o) noexcept -> IUnknown* { return static_cast<IPrinters*>(&o); }},
    {&IID_IObjectSafety, [](CPrinters& o) noexcept -> IUnknown* { return static_cast<IObjectSafety*>(&o); }},
    {&IID_IProvideClassInfo,
     [](CPrinters& o) noexcept -> IUnknown* { return static_cast<IProvideClassInfo*>(&o); }},
};

constexpr DWORD kSupportedSafetyOptions =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

}  // namespace

HRESULT CPrinters::Create(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  return module::CreateObject<CPrinters>(outer, riid, ppv);
}

HRESULT CPrinters::OwnQueryInterface(REFIID riid, void** ppv) noexcept {
  return m_identity.Search(kInterfaces, riid, ppv);
}

void CPrinters::Destroy() noexcept {
  module::DeleteObject(this);
  module::Unlock();
}

// The options are one set for the whole object; an interface it does not answer has none.
HRESULT CPrinters::GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                             DWORD* pdwEnabledOptions) noexcept {
  if (pdwSupportedOptions == nullptr || pdwEnabledOptions == nullptr) return E_POINTER;
  IUnknown* answered = nullptr;
  const HRESULT hr = QueryInterface(riid, reinterpret_cast<void**>(&answered));
  if (hr < 0 || answered == nullptr) {
    *pdwSupportedOptions = 0;
    *pdwEnabledOptions = 0;
    return hr;
  }
  answered->Release();
  *pdwSupportedOptions = kSupportedSafetyOptions;
  *pdwEnabledOptions = m_safetyOptions;
  return hr;
}

HRESULT CPrinters::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                             DWORD dwEnabledOptions) noexcept {
  IUnknown* answered = nullptr;
  if (QueryInterface(riid, reinterpret_cast<void**>(&answered)) < 0 || answered == nullptr)
    return E_NOINTERFACE;
  answered->Release();
  if ((dwOptionSetMask & ~kSupportedSafetyOptions) != 0) return E_FAIL;
  m_safetyOptions = (m_safetyOptions & ~dwOptionSetMask) | (dwEnabledOptions & dwOptionSetMask);
  return S_OK;
}

}  // namespace tessarine
