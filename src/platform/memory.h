// Working memory: the byte and text buffers that live for one method call.
#pragma once

#include <cstddef>
#include <memory>

#include "services.h"

namespace tessarine::platform {

class Memory {
 public:
  // Null when memory is short.
  virtual void* Allocate(std::size_t bytes) noexcept = 0;
  virtual void Free(void* block) noexcept = 0;

 protected:
  ~Memory() = default;
};

struct MemoryFree {
  void operator()(void* block) const noexcept { memory().Free(block); }
};

// A buffer of `count` elements from the memory service, or empty when memory is short.
template <typename T>
using UniqueBuffer = std::unique_ptr<T[], MemoryFree>;

template <typename T>
UniqueBuffer<T> AllocateBuffer(std::size_t count) noexcept {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) return UniqueBuffer<T>();
  return UniqueBuffer<T>(static_cast<T*>(memory().Allocate(count * sizeof(T))));
}

}  // namespace tessarine::platform
