// Locks: re-entrant critical sections, whose creation can fail.
#pragma once

#include <memory>

#include "services.h"

namespace tessarine::platform {

// A re-entrant lock: a thread that holds it may enter it again.
class Lock {
 public:
  virtual ~Lock() = default;
  virtual void Enter() noexcept = 0;
  virtual void Leave() noexcept = 0;
};

class Locks {
 public:
  // InitializeCriticalSection: null when the lock cannot be created.
  virtual std::unique_ptr<Lock> CreateLock() noexcept = 0;

 protected:
  ~Locks() = default;
};

// Holds a lock for a scope.
class LockGuard {
 public:
  explicit LockGuard(Lock& lock) noexcept : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

}  // namespace tessarine::platform
