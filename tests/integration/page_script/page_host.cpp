#include "page_host.h"

#include <comcat.h>
#include <dispex.h>
#include <objsafe.h>
#include <servprov.h>
#include <urlmon.h>

#include <cstring>

namespace tessarine::testing {
namespace {

// The key of the browser's question whether an object is safe to script; the uuid library of
// the cross compiler declares it but does not define it.
constexpr GUID kConfirmObjectSafety = {
    0x10200490, 0xfa38, 0x11d0, {0xac, 0x0e, 0x00, 0xa0, 0xc9, 0x0f, 0xff, 0xc0}};

// What a browser sets on its script engines: untrusted data, calls through IDispatchEx, and
// object creation decided by the host's security manager.
constexpr DWORD kBrowserEngineSafety =
    INTERFACESAFE_FOR_UNTRUSTED_DATA | INTERFACE_USES_DISPEX | INTERFACE_USES_SECURITY_MANAGER;

template <typename Interface>
void ReleaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

std::wstring TextOfBstr(BSTR text) {
  return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

}  // namespace

class PageHost::Site final : public IActiveScriptSite,
                             public IServiceProvider,
                             public IInternetHostSecurityManager {
 public:
  explicit Site(bool allowActiveX) : allowActiveX_(allowActiveX) {}

  std::wstring error;
  std::vector<UrlActionQuestion> urlActions;
  std::vector<SafetyConfirmation> confirmations;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_IActiveScriptSite)) {
      *ppv = static_cast<IActiveScriptSite*>(this);
    } else if (::IsEqualIID(riid, IID_IServiceProvider)) {
      *ppv = static_cast<IServiceProvider*>(this);
    } else if (::IsEqualIID(riid, IID_IInternetHostSecurityManager)) {
      *ppv = static_cast<IInternetHostSecurityManager*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --count_;
    if (count == 0) delete this;
    return count;
  }

  // IActiveScriptSite: a site with no named items and no document.
  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo** info) override {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* scriptError) override {
    EXCEPINFO info = {};
    if (scriptError != nullptr && SUCCEEDED(scriptError->GetExceptionInfo(&info))) {
      if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
      wchar_t code[16];
      ::wsprintfW(code, L"%08lX", static_cast<unsigned long>(info.scode));
      error = std::wstring(code) + L": " + TextOfBstr(info.bstrDescription);
      ::SysFreeString(info.bstrSource);
      ::SysFreeString(info.bstrDescription);
      ::SysFreeString(info.bstrHelpFile);
    } else {
      error = L"(a script error without its information)";
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

  // IServiceProvider: the security manager is the only service.
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!::IsEqualGUID(service, SID_SInternetHostSecurityManager)) return E_NOINTERFACE;
    return QueryInterface(riid, ppv);
  }

  // IInternetHostSecurityManager
  HRESULT STDMETHODCALLTYPE GetSecurityId(BYTE*, DWORD*, DWORD_PTR) override { return E_NOTIMPL; }

  // Running an object is allowed or not by the host's setting; every other action is allowed.
  HRESULT STDMETHODCALLTYPE ProcessUrlAction(DWORD action, BYTE* policy, DWORD policySize, BYTE* context,
                                             DWORD contextSize, DWORD, DWORD) override {
    UrlActionQuestion question;
    question.action = action;
    if (context != nullptr && contextSize == sizeof(CLSID))
      std::memcpy(&question.clsid, context, sizeof(CLSID));
    question.policy =
        action == URLACTION_ACTIVEX_RUN && !allowActiveX_ ? URLPOLICY_DISALLOW : URLPOLICY_ALLOW;
    urlActions.push_back(question);
    if (policy == nullptr || policySize < sizeof(DWORD)) return E_INVALIDARG;
    std::memcpy(policy, &question.policy, sizeof(DWORD));
    return question.policy == URLPOLICY_ALLOW ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE QueryCustomPolicy(REFGUID key, BYTE** policy, DWORD* policySize, BYTE* context,
                                              DWORD contextSize, DWORD) override {
    if (policy == nullptr || policySize == nullptr) return E_POINTER;
    *policy = nullptr;
    *policySize = 0;
    if (!::IsEqualGUID(key, kConfirmObjectSafety) || context == nullptr ||
        contextSize < sizeof(CONFIRMSAFETY))
      return INET_E_DEFAULT_ACTION;
    const auto* question = reinterpret_cast<const CONFIRMSAFETY*>(context);
    const DWORD answer = ConfirmSafety(*question);
    *policy = static_cast<BYTE*>(::CoTaskMemAlloc(sizeof(DWORD)));
    if (*policy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*policy, &answer, sizeof(DWORD));
    *policySize = sizeof(DWORD);
    return S_OK;
  }

 private:
  // The browser's check that an object is safe to script: the object's IObjectSafety must allow
  // untrusted callers on IDispatchEx or else on IDispatch; an object without IObjectSafety must
  // be registered in the safe-for-scripting category.
  DWORD ConfirmSafety(const CONFIRMSAFETY& question) {
    SafetyConfirmation confirmation;
    confirmation.clsid = question.clsid;
    confirmation.flags = question.dwFlags;
    confirmation.policy = URLPOLICY_DISALLOW;
    IObjectSafety* safety = nullptr;
    if (question.pUnk != nullptr &&
        SUCCEEDED(question.pUnk->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)))) {
      confirmation.hasObjectSafety = true;
      for (const IID* iid : {&__uuidof(IDispatchEx), &IID_IDispatch}) {
        SafetyAnswer answer;
        answer.iid = *iid;
        answer.getBefore = safety->GetInterfaceSafetyOptions(*iid, &answer.supported, &answer.enabledBefore);
        answer.set = safety->SetInterfaceSafetyOptions(*iid, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                       INTERFACESAFE_FOR_UNTRUSTED_CALLER);
        DWORD supported = 0;
        safety->GetInterfaceSafetyOptions(*iid, &supported, &answer.enabledAfter);
        confirmation.answers.push_back(answer);
        if (SUCCEEDED(answer.set)) {
          confirmation.policy = URLPOLICY_ALLOW;
          break;
        }
      }
      safety->Release();
    } else {
      ICatInformation* categories = nullptr;
      if (SUCCEEDED(::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ICatInformation, reinterpret_cast<void**>(&categories)))) {
        CATID scripting = CATID_SafeForScripting;
        // No required categories are asked for as 0 rather than as (ULONG)-1 ("not tested"), with
        // which Wine's component categories manager finds no class in any category.
        confirmation.safeForScriptingCategory =
            categories->IsClassOfCategories(question.clsid, 1, &scripting, 0, nullptr) == S_OK;
        categories->Release();
      }
      if (confirmation.safeForScriptingCategory) confirmation.policy = URLPOLICY_ALLOW;
    }
    confirmations.push_back(confirmation);
    return confirmation.policy;
  }

  bool allowActiveX_;
  ULONG count_ = 1;
};

PageHost::PageHost(const PageHostSettings& settings) : site_(new Site(settings.allowActiveX)) {
  CLSID engine = {};
  ready_ =
      ::CLSIDFromProgID(settings.language == ScriptLanguage::kJScript ? L"JScript" : L"VBScript", &engine);
  if (FAILED(ready_)) return;
  ready_ = ::CoCreateInstance(engine, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              reinterpret_cast<void**>(&engine_));
  if (FAILED(ready_)) return;
  if (settings.safeMode) {
    IObjectSafety* safety = nullptr;
    ready_ = engine_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety));
    if (FAILED(ready_)) return;
    ready_ = safety->SetInterfaceSafetyOptions(__uuidof(IActiveScriptParse), kBrowserEngineSafety,
                                               kBrowserEngineSafety);
    safety->Release();
    if (FAILED(ready_)) return;
  }
  ready_ = engine_->QueryInterface(__uuidof(IActiveScriptParse), reinterpret_cast<void**>(&parser_));
  if (FAILED(ready_)) return;
  ready_ = parser_->InitNew();
  if (FAILED(ready_)) return;
  ready_ = engine_->SetScriptSite(site_);
  if (FAILED(ready_)) return;
  ready_ = engine_->SetScriptState(SCRIPTSTATE_STARTED);
}

PageHost::~PageHost() {
  if (engine_ != nullptr) engine_->Close();
  ReleaseAndClear(parser_);
  ReleaseAndClear(engine_);
  ReleaseAndClear(site_);
}

HRESULT PageHost::Parse(const std::wstring& code, DWORD flags, VARIANT* result) {
  if (FAILED(ready_)) return ready_;
  EXCEPINFO info = {};
  const HRESULT hr =
      parser_->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, flags, result, &info);
  ::SysFreeString(info.bstrSource);
  ::SysFreeString(info.bstrDescription);
  ::SysFreeString(info.bstrHelpFile);
  return hr;
}

HRESULT PageHost::Run(const std::wstring& code) { return Parse(code, SCRIPTTEXT_ISVISIBLE, nullptr); }

HRESULT PageHost::Evaluate(const std::wstring& expression, std::wstring* text) {
  text->clear();
  VARIANT result;
  ::VariantInit(&result);
  HRESULT hr = Parse(expression, SCRIPTTEXT_ISEXPRESSION, &result);
  if (FAILED(hr)) return hr;
  hr = ::VariantChangeType(&result, &result, VARIANT_ALPHABOOL, VT_BSTR);
  if (SUCCEEDED(hr)) *text = TextOfBstr(result.bstrVal);
  ::VariantClear(&result);
  return hr;
}

std::wstring PageHost::scriptError() const { return site_->error; }
std::vector<UrlActionQuestion> PageHost::urlActions() const { return site_->urlActions; }
std::vector<SafetyConfirmation> PageHost::confirmations() const { return site_->confirmations; }

}  // namespace tessarine::testing
