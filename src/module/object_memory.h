// Memory for objects, class objects and the module's own records: taken from the memory
// service, so that a failed allocation is a result the caller handles (E_OUTOFMEMORY) and a
// test can make it happen. Each block remembers the service it came from, because a block may
// outlive the service forms that were in force when it was made.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace tessarine::module {

namespace detail {
inline constexpr std::size_t kBlockHeader = alignof(std::max_align_t) > sizeof(void*)
                                                ? alignof(std::max_align_t)
                                                : sizeof(void*);
}  // namespace detail

// A new T built in memory from the memory service; null when memory is short.
template <typename T, typename... Args>
T* NewObject(Args&&... args) noexcept {
  static_assert(alignof(T) <= detail::kBlockHeader);
  platform::Memory& memory = platform::memory();
  void* block = memory.Allocate(detail::kBlockHeader + sizeof(T));
  if (block == nullptr) return nullptr;
  *static_cast<platform::Memory**>(block) = &memory;
  return new (static_cast<std::byte*>(block) + detail::kBlockHeader) T(std::forward<Args>(args)...);
}

// Destroys an object made by NewObject and gives its memory back where it came from.
template <typename T>
void DeleteObject(T* object) noexcept {
  if (object == nullptr) return;
  void* block = reinterpret_cast<std::byte*>(object) - detail::kBlockHeader;
  platform::Memory* memory = *static_cast<platform::Memory**>(block);
  object->~T();
  memory->Free(block);
}

}  // namespace tessarine::module
