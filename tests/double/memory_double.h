// Working memory that can fail on demand and counts what is not yet freed.
#pragma once

#include <atomic>

#include "call_log.h"
#include "platform/memory.h"

namespace tessarine::testing {

class MemoryDouble final : public platform::Memory {
 public:
  explicit MemoryDouble(CallLog& log) : log_(log) {}
  void* Allocate(std::size_t bytes) noexcept override;
  void Free(void* block) noexcept override;
  long LiveBlocks() const { return live_.load(); }

 private:
  CallLog& log_;
  std::atomic<long> live_{0};
};

}  // namespace tessarine::testing
