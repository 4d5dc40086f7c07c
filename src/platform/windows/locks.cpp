#include "../locks.h"

#include <new>

#include "../own_forms.h"
#include "../win_types.h"

namespace tessarine::platform {
namespace {

class CriticalSection final : public Lock {
 public:
  CriticalSection() noexcept = default;
  ~CriticalSection() override {
    if (ready_) ::DeleteCriticalSection(&section_);
  }
  bool Initialize() noexcept {
    // The spin-count form reports failure instead of raising an exception.
    ready_ = ::InitializeCriticalSectionAndSpinCount(&section_, 0) != FALSE;
    return ready_;
  }
  void Enter() noexcept override { ::EnterCriticalSection(&section_); }
  void Leave() noexcept override { ::LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_{};
  bool ready_ = false;
};

class WindowsLocks final : public Locks {
 public:
  std::unique_ptr<Lock> CreateLock() noexcept override {
    auto lock = std::unique_ptr<CriticalSection>(new (std::nothrow) CriticalSection());
    if (!lock || !lock->Initialize()) return nullptr;
    return lock;
  }
};

}  // namespace

Locks& OwnLocks() noexcept {
  static WindowsLocks locks;
  return locks;
}

}  // namespace tessarine::platform
