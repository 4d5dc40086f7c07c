// ObjectMap: the table of creatable classes, in the order in which they are looked up,
// registered and unregistered. Each entry keeps its class's one class object once made.
#pragma once

#include <atomic>
#include <span>

#include "platform/win_types.h"

namespace tessarine::module {

// Creates one object of a class: alone, or with `outer` as the inner part of an aggregate.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv) noexcept;
// Writes (true) or removes (false) the class's registry tree.
using RegistrationOperation = HRESULT (*)(bool write) noexcept;

struct ObjectMapEntry {
  const CLSID* clsid;
  RegistrationOperation updateRegistry;
  InstanceCreator createInstance;
  // Absent until the first request for the class; the entry holds one reference on it.
  std::atomic<IClassFactory*> classObject;
};

std::span<ObjectMapEntry> ObjectMap() noexcept;

// The entry for `clsid` (all 16 bytes compared), or null.
ObjectMapEntry* FindClass(REFCLSID clsid) noexcept;

// The entry's class object, made under the class-map lock on the first request. Gives no
// reference of its own; fails with E_OUTOFMEMORY when it cannot be made, and the next request
// tries again.
HRESULT EnsureClassObject(ObjectMapEntry& entry, IClassFactory** classObject) noexcept;

// At module termination: releases each entry's class object and clears the entry.
void ReleaseClassObjects() noexcept;

}  // namespace tessarine::module
