// Locks whose creation can fail on demand.
#pragma once

#include "call_log.h"
#include "platform/locks.h"

namespace tessarine::testing {

class LocksDouble final : public platform::Locks {
 public:
  explicit LocksDouble(CallLog& log) : log_(log) {}
  std::unique_ptr<platform::Lock> CreateLock() noexcept override;

 private:
  CallLog& log_;
};

}  // namespace tessarine::testing
