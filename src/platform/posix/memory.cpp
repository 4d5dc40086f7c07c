/*
 * Serves the Memory interface from the C heap.
 */
#include "../memory.h"

#include <cstdlib>

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class PosixMemory final : public Memory {
 public:
  // malloc(0) may return null, so zero bytes become one and null means only failure.
  void* Allocate(std::size_t bytes) noexcept override { return std::malloc(bytes == 0 ? 1 : bytes); }
  void Free(void* block) noexcept override { std::free(block); }
};

}  // namespace

Memory& OwnMemory() noexcept {
  static PosixMemory memory;
  return memory;
}

}  // namespace tessarine::platform
