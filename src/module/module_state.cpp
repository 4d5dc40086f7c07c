#include "module_state.h"

#include <atomic>

#include "automation/interfaces.h"

namespace tessarine::module {
namespace {
std::atomic<LONG> lockCount{0};
}

HINSTANCE Instance() noexcept { return nullptr; }
const GUID& LibraryId() noexcept { return LIBID_Tessarine; }
void Lock() noexcept { ++lockCount; }
void Unlock() noexcept { --lockCount; }
LONG LockCount() noexcept { return lockCount.load(); }
bool AddTerminationAction(void (*)(void*), void*) noexcept { return false; }
platform::Lock& SharedStaticDataLock() noexcept {
  static auto lock = platform::locks().CreateLock();
  return *lock;
}

}  // namespace tessarine::module
