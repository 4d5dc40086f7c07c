// CSecurity: the Security class. It logs a user on and makes the calling thread act as that
// user until Logoff reverts it.
//
// Logon, Logoff and GetErrorString live in security.cpp, object identity in
// security_identity.cpp, late-bound dispatch in automation/security_dispatch.cpp.
#pragma once

#include <atomic>
#include <memory>

#include "automation/interfaces.h"
#include "module/object_identity.h"
#include "platform/locks.h"
#include "platform/win_types.h"

namespace tessarine {

class CSecurity final : public ISecurity, public IProvideClassInfo {
 public:
  CSecurity() noexcept = default;
  ~CSecurity();
  CSecurity(const CSecurity&) = delete;
  CSecurity& operator=(const CSecurity&) = delete;

  // The instance creator: a plain object, or with `outer` the inner part of an aggregate.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) noexcept;

  // Creates the object lock; E_OUTOFMEMORY when it cannot be created.
  HRESULT Construct() noexcept;
  // The final construction step: no token and m_lastError 0.
  void FinalConstruct() noexcept;

  // Steps of the creation protocol (module/creation.h).
  void Aggregate(IUnknown* outer) noexcept { m_identity.Aggregate(outer); }
  // The object's own interface search, which never delegates to an outer object.
  HRESULT OwnQueryInterface(REFIID riid, void** ppv) noexcept;
  // As at the last Release: the object is gone and the module unlocked.
  void Destroy() noexcept;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return m_identity.QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return m_identity.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return m_identity.Release(); }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) noexcept override;

  // ISecurity
  HRESULT STDMETHODCALLTYPE Logon(BSTR userName, BSTR domain, BSTR password, LONG* pSuccess) noexcept override;
  HRESULT STDMETHODCALLTYPE Logoff(LONG* pSuccess) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(BSTR* pErrorString) noexcept override;

  // IProvideClassInfo
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) noexcept override;

  DWORD lastError() const noexcept { return m_lastError.load(std::memory_order_relaxed); }
  bool holdsToken() const noexcept { return m_hToken.load() != nullptr; }

 private:
  // Closes the held token, if any, exactly once even when calls overlap.
  void CloseToken() noexcept;


  module::ObjectIdentity<CSecurity, std::atomic<LONG>> m_identity{*this};
  std::unique_ptr<platform::Lock> m_objectLock;  // created with the object; no operation takes it
  std::atomic<HANDLE> m_hToken{nullptr};
  std::atomic<DWORD> m_lastError{0};
};

}  // namespace tessarine
