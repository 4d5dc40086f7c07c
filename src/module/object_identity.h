// The identity that both classes' objects share: the reference count, the outer object when
// the object is the inner part of an aggregate, the IUnknown that such an aggregate holds, and
// the interface search over a class's list of the interfaces it answers.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace tessarine::module {

// One entry of a class's interface list: its identifier and how the object gives it.
template <typename T>
struct AnsweredInterface {
  const IID* iid;
  IUnknown* (*from)(T& object) noexcept;
};

// T offers OwnQueryInterface (the non-delegating search, usually Search with its list) and
// Destroy (as at the last Release). Count is LONG for an object whose calls come on one thread
// at a time, std::atomic<LONG> for one called from any thread.
template <typename T, typename Count>
class ObjectIdentity {
 public:
  explicit ObjectIdentity(T& object) noexcept : m_object(object) {}
  ObjectIdentity(const ObjectIdentity&) = delete;
  ObjectIdentity& operator=(const ObjectIdentity&) = delete;

  // A step of the creation protocol (creation.h): from here on the object is the inner part of
  // the aggregate that `outer` controls (null for a plain object).
  void Aggregate(IUnknown* outer) noexcept { m_outer = outer; }

  // The object's IUnknown: sent on to the outer object when there is one.
  HRESULT QueryInterface(REFIID riid, void** ppv) noexcept {
    return m_outer != nullptr ? m_outer->QueryInterface(riid, ppv) : m_object.OwnQueryInterface(riid, ppv);
  }
  ULONG AddRef() noexcept { return m_outer != nullptr ? m_outer->AddRef() : OwnAddRef(); }
  ULONG Release() noexcept { return m_outer != nullptr ? m_outer->Release() : OwnRelease(); }

  // The non-delegating search: IUnknown gives the first interface of the list, or for the inner
  // part of an aggregate its own IUnknown; any other identifier the first entry that bears it.
  // A found interface is counted by its own AddRef: on the object itself, but for an interface
  // of the inner part of an aggregate on the outer object, whose Release it reaches.
  template <std::size_t N>
  HRESULT Search(const AnsweredInterface<T> (&list)[N], REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    IUnknown* answered = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      answered = m_outer != nullptr ? static_cast<IUnknown*>(&m_ownUnknown) : list[0].from(m_object);
    } else {
      for (const AnsweredInterface<T>& entry : list) {
        if (IsEqualIID(riid, *entry.iid)) {
          answered = entry.from(m_object);
          break;
        }
      }
    }
    *ppv = answered;
    if (answered == nullptr) return E_NOINTERFACE;
    answered->AddRef();
    return S_OK;
  }

 private:
  ULONG OwnAddRef() noexcept { return static_cast<ULONG>(++m_refCount); }
  ULONG OwnRelease() noexcept {
    const LONG count = --m_refCount;
    if (count == 0) m_object.Destroy();  // the object, and this identity with it, are gone
    return static_cast<ULONG>(count);
  }

  // The IUnknown of the inner part of an aggregate: it counts and searches on the object itself
  // while the object's interfaces send those calls to the outer object.
  class OwnUnknown final : public IUnknown {
   public:
    explicit OwnUnknown(ObjectIdentity& identity) noexcept : m_identity(identity) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
      return m_identity.m_object.OwnQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return m_identity.OwnAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return m_identity.OwnRelease(); }

   private:
    ObjectIdentity& m_identity;
  };

  T& m_object;
  Count m_refCount{0};
  IUnknown* m_outer = nullptr;  // the aggregate's controlling IUnknown; not counted
  OwnUnknown m_ownUnknown{*this};
};

}  // namespace tessarine::module
