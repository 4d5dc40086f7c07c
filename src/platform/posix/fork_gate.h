// Calls that a fork of the process waits for. A process forked while another thread is inside a
// library call that holds one of the library's own locks finds that lock taken for good: its
// first call of the same kind waits forever. libcups (its string pool's lock, among others) and
// the C library's iconv_open and iconv_close (the lock of its conversion modules) do nothing
// about it when the process forks. While a ForkWaits lives, a fork waits until it is gone, and
// a ForkWaits made while a fork is under way waits until the fork is done. A thread that forks
// while it holds ForkWaits of its own does not wait for itself.
#pragma once

namespace tessarine::platform::posix {

class ForkWaits {
 public:
  ForkWaits() noexcept;
  ~ForkWaits();
  ForkWaits(const ForkWaits&) = delete;
  ForkWaits& operator=(const ForkWaits&) = delete;
};

// While one lives, the calling thread's forks only start another program at once, as PAM's
// password helper is started: nothing of this process runs in the new one, so they wait for
// nothing (not for ForkWaits, nor for the registry store's calls).
class ForksStartPrograms {
 public:
  ForksStartPrograms() noexcept;
  ~ForksStartPrograms();
  ForksStartPrograms(const ForksStartPrograms&) = delete;
  ForksStartPrograms& operator=(const ForksStartPrograms&) = delete;
};

// Whether the calling thread's forks only start programs (ForksStartPrograms).
bool ForksOfThisThreadStartPrograms() noexcept;

}  // namespace tessarine::platform::posix
