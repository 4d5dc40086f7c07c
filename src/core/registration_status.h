// The status results that the registration rules give, as plain numbers: this layer includes
// no OS header, and these are the platform's documented values.
#pragma once

#include <cstdint>

namespace tessarine::core {

inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusFail = static_cast<std::int32_t>(0x80004005u);         // E_FAIL
inline constexpr std::int32_t kStatusOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

}  // namespace tessarine::core
