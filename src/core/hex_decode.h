// Hexadecimal text to bytes: two digit characters a byte, high four bits first, no separators.
// Only the low eight bits of each UTF-16 code unit are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessarine::core {

namespace detail {
constexpr std::array<std::uint8_t, 256> MakeDigitValues() noexcept {
  std::array<std::uint8_t, 256> values{};  // anything that is not a digit or a letter counts 0
  for (unsigned b = 0; b < 256; ++b) {
    if (b >= '0' && b <= '9') {
      values[b] = static_cast<std::uint8_t>(b - 0x30);
    } else if (b >= 'a' && b <= 'z') {
      values[b] = static_cast<std::uint8_t>(b - 0x57);  // the whole alphabet: a..z give 10..35
    } else if (b >= 'A' && b <= 'Z') {
      values[b] = static_cast<std::uint8_t>(b - 0x37);
    }
  }
  return values;
}
}  // namespace detail

// The value of one digit character, indexed by its low eight bits.
inline constexpr std::array<std::uint8_t, 256> kDigitValues = detail::MakeDigitValues();

constexpr std::uint8_t DigitValue(std::uint32_t unit) noexcept { return kDigitValues[unit & 0xFFu]; }

// One byte from a pair of digit characters. A low value above 15 overlaps the high digit's bits
// and is ORed in, not added.
constexpr std::uint8_t HexByte(std::uint32_t highUnit, std::uint32_t lowUnit) noexcept {
  return static_cast<std::uint8_t>(((DigitValue(highUnit) << 4) & 0xFFu) | DigitValue(lowUnit));
}

// The number of bytes that text of `byteLength` bytes (an automation string's byte length)
// yields: whole pairs of two-byte code units; an unpaired last character is dropped.
constexpr std::size_t HexByteCount(std::size_t byteLength) noexcept { return byteLength / 4; }

// Decodes `byteCount` bytes from the first 2 * byteCount code units of `text` into `out`, which
// holds exactly byteCount bytes. One pass; malformed digits are never refused.
void DecodeHex(const char16_t* text, std::size_t byteCount, std::uint8_t* out) noexcept;
void DecodeHex(const wchar_t* text, std::size_t byteCount, std::uint8_t* out) noexcept;

// The decode's kernels, from the plainest to the widest. DecodeHex uses the widest one that
// the processor has; tests check each one it has against the digit rule.
enum class HexKernel { kScalar, kSse2, kAvx2, kAvx512 };
bool HexKernelAvailable(HexKernel kernel) noexcept;
// The same as DecodeHex with the given kernel, which must be available.
void DecodeHexWith(HexKernel kernel, const char16_t* text, std::size_t byteCount, std::uint8_t* out) noexcept;

}  // namespace tessarine::core
