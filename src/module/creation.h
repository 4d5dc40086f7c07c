// The creation protocol that both classes' instance creators follow: allocate a plain object
// or the inner part of an aggregate, construct it, lock the module, run the class's final
// construction step and ask the new object for the interface the caller wants.
#pragma once

#include "module_state.h"
#include "object_memory.h"
#include "platform/win_types.h"

namespace tessarine::module {

// T offers: an optional HRESULT Construct() (its own resources), FinalConstruct(),
// Aggregate(outer), OwnQueryInterface (the non-delegating search) and Destroy (as at the last
// Release: clean-up, module unlocked, memory freed); object_identity.h has the shared parts.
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

}  // namespace tessarine::module
