// The creation protocol that both classes' instance creators follow: allocate a plain object
// or the inner part of an aggregate, construct it, lock the module, run the class's final
// construction step and ask the new object for the interface the caller wants.
#pragma once

#include <cstddef>

#include "module_state.h"
#include "object_memory.h"
#include "platform/win_types.h"

namespace tessarine::module {

// T offers: an optional HRESULT Construct() (its own resources), FinalConstruct(),
// Aggregate(outer), OwnQueryInterface (the non-delegating search) and Destroy (as at the last
// Release: clean-up, module unlocked, memory freed).
template <typename T>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  T* object = NewObject<T>();
  if (object == nullptr) return E_OUTOFMEMORY;
  object->Aggregate(outer);
  if constexpr (requires { object->Construct(); }) {
    if (object->Construct() < 0) {
      DeleteObject(object);
      return E_OUTOFMEMORY;
    }
  }
  Lock();
  object->FinalConstruct();
  const HRESULT hr = object->OwnQueryInterface(riid, ppv);
  if (hr != S_OK) {
    *ppv = nullptr;
    object->Destroy();
    return hr;
  }
  return S_OK;
}

// One entry of a class's interface list: its identifier and how the object gives it.
template <typename T>
struct AnsweredInterface {
  const IID* iid;
  IUnknown* (*from)(T& object) noexcept;
};

// The non-delegating interface search of both classes: IUnknown gives the first interface of
// the list, or for the inner part of an aggregate its own IUnknown (`ownUnknown`, null for a
// plain object); any other identifier the first entry that bears it. Null when none does.
template <typename T, std::size_t N>
IUnknown* FindInterface(T& object, const AnsweredInterface<T> (&list)[N], IUnknown* ownUnknown,
                        REFIID riid) noexcept {
  if (IsEqualIID(riid, IID_IUnknown)) return ownUnknown != nullptr ? ownUnknown : list[0].from(object);
  for (const AnsweredInterface<T>& entry : list) {
    if (IsEqualIID(riid, *entry.iid)) return entry.from(object);
  }
  return nullptr;
}

}  // namespace tessarine::module
