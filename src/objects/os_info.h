// The process-wide operating system version record, read once.
#pragma once

#include "platform/win_types.h"

namespace tessarine {

// Built at the first request (one-time initialisation, safe from any thread), then fixed.
const OSVERSIONINFOW& GetOsInfo() noexcept;

inline bool IsNtFamily(const OSVERSIONINFOW& info) noexcept {
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A fresh record read from the version service in force, as the first GetOsInfo reads it.
OSVERSIONINFOW ReadOsInfo() noexcept;

// Tests only: while one exists, GetOsInfo answers with `info` (a process holds one family for
// its whole life, so a test of the other family stands in for a process of its own).
class ScopedOsInfoForTesting {
 public:
  explicit ScopedOsInfoForTesting(const OSVERSIONINFOW& info) noexcept;
  ~ScopedOsInfoForTesting();
  ScopedOsInfoForTesting(const ScopedOsInfoForTesting&) = delete;
  ScopedOsInfoForTesting& operator=(const ScopedOsInfoForTesting&) = delete;

 private:
  OSVERSIONINFOW info_;
  const OSVERSIONINFOW* previous_;
};

}  // namespace tessarine
