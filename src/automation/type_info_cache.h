// A module-wide cache of one type information from the registered type library, with a map
// from its member names to their DISPIDs. Three exist: the interface IPrinters (for Printers'
// dispatch) and the coclasses Printers and Security (for GetClassInfo).
#pragma once

#include <atomic>
#include <memory>

#include "platform/win_types.h"

namespace tessarine::automation {

class TypeInfoCache {
 public:
  struct NameEntry {
    std::unique_ptr<OLECHAR[]> name;
    UINT length;  // in UTF-16 units
    DISPID dispId;
  };

  explicit TypeInfoCache(const GUID& typeId) noexcept : typeId_(typeId) {}
  TypeInfoCache(const TypeInfoCache&) = delete;
  TypeInfoCache& operator=(const TypeInfoCache&) = delete;

  // Loads the type information for `lcid` if it is not there yet, and builds the name map.
  // S_OK when the type information is present; else the load's error (the next call retries).
  HRESULT Load(LCID lcid) noexcept;

  // Loads as Load does and gives the type information with a reference for the caller in *out
  // (null when the load failed).
  HRESULT HandOut(LCID lcid, ITypeInfo** out) noexcept;

  // The cached type information, or null. The cache keeps its reference.
  ITypeInfo* typeInfo() const noexcept { return typeInfo_.load(std::memory_order_acquire); }
  bool hasNameMap() const noexcept { return names_.load(std::memory_order_acquire) != nullptr; }

  // Looks a name up in the map, exactly and with its case, from the last entry to the first.
  bool FindName(LPCOLESTR name, DISPID& dispId) const noexcept;

  // Releases the type information and frees the map (the module's termination does this).
  void Release() noexcept;

 private:
  struct NameMap {
    std::unique_ptr<NameEntry[]> entries;
    UINT count = 0;
  };

  static void Terminate(void* cache) noexcept;
  HRESULT LoadTypeInfo(LCID lcid) noexcept;
  void BuildNameMap() noexcept;

  const GUID& typeId_;
  std::atomic<ITypeInfo*> typeInfo_{nullptr};
  std::atomic<NameMap*> names_{nullptr};
  // The clean-up is on the module's termination list; read and written under the lock for
  // shared static data.
  bool cleanUpAdded_ = false;
};

TypeInfoCache& PrintersInterfaceCache() noexcept;
TypeInfoCache& PrintersClassCache() noexcept;
TypeInfoCache& SecurityClassCache() noexcept;

}  // namespace tessarine::automation
