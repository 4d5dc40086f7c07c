/*
 * Wraps malloc and free and counts live blocks; a planned failure returns null before anything is
 * allocated.
 */
#include "memory_double.h"

#include <cstdlib>
#include <string>

namespace tessarine::testing {

void* MemoryDouble::Allocate(std::size_t bytes) noexcept {
  if (log_.Record("Allocate", std::to_string(bytes))) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) ++live_;
  return block;
}

void MemoryDouble::Free(void* block) noexcept {
  if (block == nullptr) return;
  log_.Record("Free");
  --live_;
  std::free(block);
}

}  // namespace tessarine::testing
