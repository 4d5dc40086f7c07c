/*
 * Checks the error code rule at compile time, so a change that breaks one of these cases stops the
 * build.
 */
#include "status.h"

namespace tessarine::core {

static_assert(StatusFromErrorCode(0) == 0);
static_assert(StatusFromErrorCode(5) == static_cast<std::int32_t>(0x80070005u));
// Only the low 16 bits survive: 0x12345 keeps 0x2345.
static_assert(StatusFromErrorCode(0x12345) == static_cast<std::int32_t>(0x80072345u));
static_assert(StatusFromErrorCode(0x1ABCD) == static_cast<std::int32_t>(0x8007ABCDu));
static_assert(StatusFromErrorCode(0x80004005u) == static_cast<std::int32_t>(0x80004005u));

}  // namespace tessarine::core
