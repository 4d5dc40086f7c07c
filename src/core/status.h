// Status results: the rule that makes one from a system error code, and the helper with which
// every function passes a failing status on.
#pragma once

#include <cstdint>

namespace tessarine::core {

// HRESULT_FROM_WIN32: 0 and codes that read as negative pass unchanged; any other code becomes
// the failure bit, the Win32 facility (7) and the code's low 16 bits.
constexpr std::int32_t StatusFromErrorCode(std::uint32_t code) noexcept {
  const auto asSigned = static_cast<std::int32_t>(code);
  if (asSigned <= 0) return asSigned;
  return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}

}  // namespace tessarine::core

// Returns from the enclosing function with the status when it is a failure.
#define RETURN_IF_FAILED(expr)                                   \
  do {                                                           \
    const auto tessarine_status_ = (expr);                       \
    if (tessarine_status_ < 0) return tessarine_status_;         \
  } while (false)
