/*
 * Hands out locks that their owning thread may enter again, through one shared factory object.
 */
#include "../locks.h"

#include <mutex>
#include <new>

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class RecursiveLock final : public Lock {
 public:
  void Enter() noexcept override { mutex_.lock(); }
  // Must run on the owning thread, once for each Enter, before another thread can get in.
  void Leave() noexcept override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class PosixLocks final : public Locks {
 public:
  std::unique_ptr<Lock> CreateLock() noexcept override {
    // Null when memory is short, where a throwing new would end the process at noexcept.
    return std::unique_ptr<Lock>(new (std::nothrow) RecursiveLock());
  }
};

}  // namespace

Locks& OwnLocks() noexcept {
  static PosixLocks locks;
  return locks;
}

}  // namespace tessarine::platform
