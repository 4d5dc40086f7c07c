// The process-wide operating system version record, read once.
#pragma once

#include "platform/win_types.h"

namespace tessarine {

// Built at the first request (one-time initialisation, safe from any thread), then fixed.
const OSVERSIONINFOW& GetOsInfo() noexcept;

inline bool IsNtFamily(const OSVERSIONINFOW& info) noexcept {
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace tessarine
