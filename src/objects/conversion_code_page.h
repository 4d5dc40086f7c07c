// The code page of every conversion between narrow text and UTF-16 in the component.
#pragma once

#include "platform/win_types.h"

namespace tessarine {

// The first call chooses the rule for the process: NT family version 5 and later take the
// thread's ANSI code page (CP_THREAD_ACP); older systems the thread locale's default ANSI code
// page, looked up at every call.
UINT ConversionCodePage() noexcept;

// Tests only: forget the choice, as in a new process.
void ResetConversionCodePageForTesting() noexcept;

}  // namespace tessarine
