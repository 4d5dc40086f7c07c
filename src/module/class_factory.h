// The class object of a creatable class: one per class, shared by every client and thread,
// through which its objects are made (IClassFactory).
#pragma once

#include <memory>

#include "object_map.h"
#include "platform/locks.h"
#include "platform/win_types.h"

namespace tessarine::module {

class CClassFactory final : public IClassFactory {
 public:
  // Makes a class object for `creator` and gives it with its first reference (the one that
  // ObjectMap keeps). E_OUTOFMEMORY when it or its lock cannot be made.
  static HRESULT Make(InstanceCreator creator, IClassFactory** made) noexcept;

  explicit CClassFactory(InstanceCreator creator) noexcept : m_creator(creator) {}
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

 private:
  LONG m_refCount = 0;  // under m_lock
  InstanceCreator m_creator;
  std::unique_ptr<platform::Lock> m_lock;
};

}  // namespace tessarine::module
