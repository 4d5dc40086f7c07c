#include "class_factory.h"

#include "module_state.h"
#include "object_memory.h"

namespace tessarine::module {

HRESULT CClassFactory::Make(InstanceCreator creator, IClassFactory** made) noexcept {
  *made = nullptr;
  CClassFactory* classObject = NewObject<CClassFactory>(creator);
  if (classObject == nullptr) return E_OUTOFMEMORY;
  classObject->m_lock = platform::locks().CreateLock();
  if (!classObject->m_lock) {
    DeleteObject(classObject);
    return E_OUTOFMEMORY;
  }
  return classObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(made));
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

// The reference ObjectMap keeps does not hold the module; a client's references together hold
// it exactly once: at the step from 1 to 2 and back.
ULONG CClassFactory::AddRef() noexcept {
  platform::LockGuard guard(*m_lock);
  const LONG count = ++m_refCount;
  if (count == 2) Lock();
  return static_cast<ULONG>(count);
}

ULONG CClassFactory::Release() noexcept {
  LONG count;
  {
    platform::LockGuard guard(*m_lock);
    count = --m_refCount;
  }
  if (count == 0) {
    DeleteObject(this);
  } else if (count == 1) {
    Unlock();
  }
  return static_cast<ULONG>(count);
}

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) noexcept {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  return m_creator(pUnkOuter, riid, ppvObject);
}

HRESULT CClassFactory::LockServer(BOOL fLock) noexcept {
  if (fLock) {
    Lock();
  } else {
    Unlock();
  }
  return S_OK;
}

}  // namespace tessarine::module
