// Object identity of Security: its interface search, its atomic reference count (calls come on
// any thread) and aggregation.
#include "module/creation.h"
#include "module/module_state.h"
#include "module/object_identity.h"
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
  return m_identity.Search(kInterfaces, riid, ppv);
}

// The destructor closes a token the object holds and deletes its object lock.
void CSecurity::Destroy() noexcept {
  module::DeleteObject(this);
  module::Unlock();
}

}  // namespace tessarine
