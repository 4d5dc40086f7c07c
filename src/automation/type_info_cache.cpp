#include "type_info_cache.h"

#include <new>

#include "core/status.h"
#include "interfaces.h"
#include "module/module_state.h"
#include "platform/automation.h"
#include "platform/locks.h"
#include "platform/strings.h"
#include "platform/type_libraries.h"

namespace tessarine::automation {
namespace {

// An interface pointer owned for a scope.
template <typename T>
class Held {
 public:
  Held() noexcept = default;
  ~Held() {
    if (p_) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** put() noexcept { return &p_; }
  T* get() const noexcept { return p_; }
  T* release() noexcept { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace

HRESULT TypeInfoCache::Load(LCID lcid) noexcept {
  if (typeInfo() != nullptr && hasNameMap()) return S_OK;
  platform::LockGuard guard(module::SharedStaticDataLock());
  HRESULT hr = S_OK;
  if (typeInfo() == nullptr) hr = LoadTypeInfo(lcid);
  if (typeInfo() != nullptr && !hasNameMap()) BuildNameMap();
  return hr;
}

HRESULT TypeInfoCache::HandOut(LCID lcid, ITypeInfo** out) noexcept {
  *out = nullptr;
  RETURN_IF_FAILED(Load(lcid));
  ITypeInfo* info = typeInfo();
  info->AddRef();
  *out = info;
  return S_OK;
}

HRESULT TypeInfoCache::LoadTypeInfo(LCID lcid) noexcept {
  Held<ITypeLib> library;
  HRESULT hr = platform::typeLibraries().LoadRegTypeLib(module::LibraryId(), kLibraryMajorVersion,
                                                        kLibraryMinorVersion, lcid, library.put());
  // Registration records the library under its own locale only, and the platform's lookup
  // does not fall back from a locale to that one: a caller with locale 0 (as script engines
  // pass) or another language would never find it.
  if (hr == TYPE_E_LIBNOTREGISTERED && lcid != kLibraryLocale) {
    hr = platform::typeLibraries().LoadRegTypeLib(module::LibraryId(), kLibraryMajorVersion,
                                                  kLibraryMinorVersion, kLibraryLocale, library.put());
  }
  if (FAILED(hr)) return hr;
  Held<ITypeInfo> info;
  hr = library.get()->GetTypeInfoOfGuid(typeId_, info.put());
  // One clean-up serves every load of a module lifetime: a library that lacks the type
  // information is loaded again by each call, which must not add one each time.
  if (!cleanUpAdded_) cleanUpAdded_ = module::AddTerminationAction(&TypeInfoCache::Terminate, this);
  const bool cleanUpAdded = cleanUpAdded_;
  if (FAILED(hr)) return hr;
  // Kept without its clean-up, the type information (and the library it holds) would outlive
  // the module and serve a later one stale.
  if (!cleanUpAdded) return E_OUTOFMEMORY;
  typeInfo_.store(info.release(), std::memory_order_release);
  return S_OK;
}

void TypeInfoCache::BuildNameMap() noexcept {
  ITypeInfo* info = typeInfo();
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return;
  const UINT count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);

  std::unique_ptr<NameMap> map(new (std::nothrow) NameMap);
  if (!map) return;
  map->entries.reset(new (std::nothrow) NameEntry[count]);
  if (count > 0 && !map->entries) return;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* function = nullptr;
    if (FAILED(info->GetFuncDesc(i, &function))) return;
    const MEMBERID memberId = function->memid;
    info->ReleaseFuncDesc(function);
    platform::UniqueBstr name;
    if (FAILED(info->GetDocumentation(memberId, name.put(), nullptr, nullptr, nullptr)) || !name) return;
    NameEntry& entry = map->entries[i];
    entry.length = platform::automation().SysStringLen(name.get());
    entry.name.reset(new (std::nothrow) OLECHAR[entry.length + 1]);
    if (!entry.name) return;
    for (UINT c = 0; c < entry.length; ++c) entry.name[c] = name.get()[c];
    entry.name[entry.length] = 0;
    entry.dispId = memberId;
  }
  map->count = count;
  names_.store(map.release(), std::memory_order_release);
}

bool TypeInfoCache::FindName(LPCOLESTR name, DISPID& dispId) const noexcept {
  const NameMap* map = names_.load(std::memory_order_acquire);
  if (map == nullptr || name == nullptr) return false;
  const UINT length = static_cast<UINT>(platform::lstrlenW(name));
  for (UINT i = map->count; i-- > 0;) {
    const NameEntry& entry = map->entries[i];
    if (entry.length != length) continue;
    UINT c = 0;
    while (c < length && entry.name[c] == name[c]) ++c;
    if (c == length) {
      dispId = entry.dispId;
      return true;
    }
  }
  return false;
}

void TypeInfoCache::Release() noexcept {
  platform::LockGuard guard(module::SharedStaticDataLock());
  if (ITypeInfo* info = typeInfo_.exchange(nullptr, std::memory_order_acq_rel)) info->Release();
  delete names_.exchange(nullptr, std::memory_order_acq_rel);
  cleanUpAdded_ = false;
}

void TypeInfoCache::Terminate(void* cache) noexcept { static_cast<TypeInfoCache*>(cache)->Release(); }

TypeInfoCache& PrintersInterfaceCache() noexcept {
  static TypeInfoCache cache(IID_IPrinters);
  return cache;
}

TypeInfoCache& PrintersClassCache() noexcept {
  static TypeInfoCache cache(CLSID_Printers);
  return cache;
}

TypeInfoCache& SecurityClassCache() noexcept {
  static TypeInfoCache cache(CLSID_Security);
  return cache;
}

}  // namespace tessarine::automation
