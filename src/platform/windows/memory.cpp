#include "../memory.h"

#include "../own_forms.h"
#include "../win_types.h"

namespace tessarine::platform {
namespace {

class WindowsMemory final : public Memory {
 public:
  void* Allocate(std::size_t bytes) noexcept override { return ::HeapAlloc(::GetProcessHeap(), 0, bytes); }
  void Free(void* block) noexcept override {
    if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
  }
};

}  // namespace

Memory& OwnMemory() noexcept {
  static WindowsMemory memory;
  return memory;
}

}  // namespace tessarine::platform
