// Object identity of Security: its interface search, its atomic reference count (calls come on
// any thread) and aggregation.
#include "module/creation.h"
#include "module/module_state.h"
#include "module/object_memory.h"
#include "security.h"

namespace tessarine {
namespace {

// The interfaces the object answers, in the order they are searched; IUnknown gives the first.
constexpr module::AnsweredInterface<CSecurity> kInterfaces[] = {
    {&IID_ISecurity, [](CSecurity& o) noexcept -> IUnknown* { return static_cast<ISecurity*>(&o); }},
    {&IID_IDispatch, [](CSecurity& o) noexcept -> IUnknown* { return static_cast<ISecurity*>(&o); }},
    {&IID_IProvideClassInfo,
     [](CSecurity& o) noexcept -> IUnknown* { return static_cast<IProvideClassInfo*>(&o); }},
};

}  // namespace

HRESULT CSecurity::Create(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  return module::CreateObject<CSecurity>(outer, riid, ppv);
}

HRESULT CSecurity::OwnQueryInterface(REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  IUnknown* answered =
      module::FindInterface(*this, kInterfaces, m_outer != nullptr ? &m_ownUnknown : nullptr, riid);
  *ppv = answered;
  if (answered == nullptr) return E_NOINTERFACE;
  OwnAddRef();
  return S_OK;
}

ULONG CSecurity::OwnAddRef() noexcept { return static_cast<ULONG>(m_refCount.fetch_add(1) + 1); }

ULONG CSecurity::OwnRelease() noexcept {
  const LONG count = m_refCount.fetch_sub(1) - 1;
  if (count == 0) Destroy();
  return static_cast<ULONG>(count);
}

// The destructor closes a token the object holds and deletes its object lock.
void CSecurity::Destroy() noexcept {
  module::DeleteObject(this);
  module::Unlock();
}

HRESULT CSecurity::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (m_outer != nullptr) return m_outer->QueryInterface(riid, ppv);
  return OwnQueryInterface(riid, ppv);
}
ULONG CSecurity::AddRef() noexcept { return m_outer != nullptr ? m_outer->AddRef() : OwnAddRef(); }
ULONG CSecurity::Release() noexcept { return m_outer != nullptr ? m_outer->Release() : OwnRelease(); }

HRESULT CSecurity::OwnUnknown::QueryInterface(REFIID riid, void** ppv) noexcept {
  return m_object.OwnQueryInterface(riid, ppv);
}
ULONG CSecurity::OwnUnknown::AddRef() noexcept { return m_object.OwnAddRef(); }
ULONG CSecurity::OwnUnknown::Release() noexcept { return m_object.OwnRelease(); }

}  // namespace tessarine
