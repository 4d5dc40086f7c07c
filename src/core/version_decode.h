// Decoding the two platform facts that come as packed values: the old version query's packed
// version, and the locale's default ANSI code page as text.
#pragma once

#include <cstdint>

namespace tessarine::core {

struct DecodedVersion {
  std::uint32_t platformId;
  std::uint32_t major;
  std::uint32_t minor;
};

// By bits 31 and 30: x1 (bit 30 set) is the Windows 9x family (1), 10 is Win32s (0, version 1.0),
// 00 is the NT family (2); the low byte is the major and the next byte the minor version.
constexpr DecodedVersion DecodePackedVersion(std::uint32_t v) noexcept {
  const bool bit31 = (v & 0x80000000u) != 0;
  const bool bit30 = (v & 0x40000000u) != 0;
  const std::uint32_t major = v & 0xFFu;
  const std::uint32_t minor = (v >> 8) & 0xFFu;
  if (bit30) return {1, major, minor};
  if (bit31) return {0, 1, 0};
  return {2, major, minor};
}

// The decimal reading of the locale's code page text: every character before the terminator
// counts as (code − 48), digits or not.
constexpr std::uint32_t ReadCodePageText(const char* text) noexcept {
  std::uint32_t value = 0;
  for (const char* p = text; *p != 0; ++p) {
    value = value * 10u + static_cast<std::uint32_t>(static_cast<unsigned char>(*p) - 48u);
  }
  return value;
}

}  // namespace tessarine::core
