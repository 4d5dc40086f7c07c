#include "hex_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarine::core {
namespace {

#if defined(__SSE2__)
// The digit value of 16 bytes at once, by the same rule as kDigitValues.
inline __m128i DigitValues16(__m128i b) noexcept {
  const auto inRange = [b](char low, char count) {
    const __m128i offset = _mm_sub_epi8(b, _mm_set1_epi8(low));
    // Unsigned offset < count, as min(offset, count - 1) == offset.
    const __m128i mask =
        _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))), offset);
    return _mm_and_si128(mask, offset);
  };
  const auto shifted = [b](char low, char count, char add) {
    const __m128i offset = _mm_sub_epi8(b, _mm_set1_epi8(low));
    const __m128i mask =
        _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))), offset);
    return _mm_and_si128(mask, _mm_add_epi8(offset, _mm_set1_epi8(add)));
  };
  return _mm_or_si128(inRange('0', 10), _mm_or_si128(shifted('a', 26, 10), shifted('A', 26, 10)));
}

// Eight bytes from 16 code units: the low eight bits of each unit, then the digit values, then
// each pair combined (high value shifted into the top four bits, low value ORed in).
template <typename Unit>
inline __m128i PairsToBytes(const Unit* text) noexcept {
  const __m128i lowBits = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), lowBits);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 8)), lowBits);
  const __m128i values = DigitValues16(_mm_packus_epi16(a, b));
  // Each 16-bit lane now holds the high digit's value in its low byte and the low digit's value
  // in its high byte.
  const __m128i high = _mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0x00F0));
  const __m128i low = _mm_srli_epi16(values, 8);
  return _mm_or_si128(high, low);
}
#endif

template <typename Unit>
void DecodeScalar(const Unit* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < byteCount; ++i)
    out[i] = HexByte(static_cast<std::uint32_t>(text[2 * i]), static_cast<std::uint32_t>(text[2 * i + 1]));
}

template <typename Unit>
void Decode(const Unit* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  std::size_t done = 0;
#if defined(__SSE2__)
  if constexpr (sizeof(Unit) == 2) {
    for (; done + 16 <= byteCount; done += 16) {
      const __m128i first = PairsToBytes(text + 2 * done);
      const __m128i second = PairsToBytes(text + 2 * done + 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(first, second));
    }
  }
#endif
  DecodeScalar(text + 2 * done, byteCount - done, out + done);
}

}  // namespace

void DecodeHex(const char16_t* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  Decode(text, byteCount, out);
}

void DecodeHex(const wchar_t* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  Decode(text, byteCount, out);
}

}  // namespace tessarine::core
