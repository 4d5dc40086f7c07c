#include "hex_decode.h"

#include "simd_support.h"

namespace tessarine::core {
namespace {

#if TESSARINE_X86_SIMD
// The digit value of 16 bytes at once, by the same rule as kDigitValues: for each of the three
// ranges, the offset from its first character where it lies inside (unsigned offset < count,
// as min(offset, count - 1) == offset), plus the range's first value.
TESSARINE_TARGET("sse2") inline __m128i InRange16(__m128i b, char low, char count, char add) noexcept {
  const __m128i offset = _mm_sub_epi8(b, _mm_set1_epi8(low));
  const __m128i mask = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))), offset);
  return _mm_and_si128(mask, _mm_add_epi8(offset, _mm_set1_epi8(add)));
}
TESSARINE_TARGET("sse2") inline __m128i DigitValues16(__m128i b) noexcept {
  // Setting bit 5 folds 'A'..'Z' onto 'a'..'z' and moves no other byte into that range.
  const __m128i folded = _mm_or_si128(b, _mm_set1_epi8(0x20));
  return _mm_or_si128(InRange16(b, '0', 10, 0), InRange16(folded, 'a', 26, 10));
}

// Eight bytes from 16 code units: the low eight bits of each unit, then the digit values, then
// each pair combined (high value shifted into the top four bits, low value ORed in).
TESSARINE_TARGET("sse2") inline __m128i PairsToBytes16(const void* text) noexcept {
  const __m128i lowBits = _mm_set1_epi16(0x00FF);
  const auto* p = static_cast<const __m128i*>(text);
  const __m128i a = _mm_and_si128(_mm_loadu_si128(p), lowBits);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(p + 1), lowBits);
  const __m128i values = DigitValues16(_mm_packus_epi16(a, b));
  // Each 16-bit lane now holds the high digit's value in its low byte and the low digit's value
  // in its high byte.
  const __m128i high = _mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0x00F0));
  const __m128i low = _mm_srli_epi16(values, 8);
  return _mm_or_si128(high, low);
}

// 16 bytes from 32 code units a step; returns how many bytes it decoded.
TESSARINE_TARGET("sse2") std::size_t DecodeSse2(const std::uint16_t* text, std::size_t byteCount,
                                                std::uint8_t* out) noexcept {
  std::size_t done = 0;
  for (; done + 16 <= byteCount; done += 16) {
    const __m128i first = PairsToBytes16(text + 2 * done);
    const __m128i second = PairsToBytes16(text + 2 * done + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(first, second));
  }
  return done;
}

// The same steps on 32 bytes at once. The 256-bit packs work within each 128-bit half, so a
// permutation puts the quarters back in order after each.
TESSARINE_TARGET("avx2") inline __m256i InRange32(__m256i b, char low, char count, char add) noexcept {
  const __m256i offset = _mm256_sub_epi8(b, _mm256_set1_epi8(low));
  const __m256i mask =
      _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(count - 1))), offset);
  return _mm256_and_si256(mask, _mm256_add_epi8(offset, _mm256_set1_epi8(add)));
}
TESSARINE_TARGET("avx2") inline __m256i PairsToBytes32(const void* text) noexcept {
  const __m256i lowBits = _mm256_set1_epi16(0x00FF);
  const auto* p = static_cast<const __m256i*>(text);
  const __m256i a = _mm256_and_si256(_mm256_loadu_si256(p), lowBits);
  const __m256i b = _mm256_and_si256(_mm256_loadu_si256(p + 1), lowBits);
  const __m256i units = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
  // Setting bit 5 folds 'A'..'Z' onto 'a'..'z' and moves no other byte into that range.
  const __m256i folded = _mm256_or_si256(units, _mm256_set1_epi8(0x20));
  const __m256i values = _mm256_or_si256(InRange32(units, '0', 10, 0), InRange32(folded, 'a', 26, 10));
  const __m256i high = _mm256_and_si256(_mm256_slli_epi16(values, 4), _mm256_set1_epi16(0x00F0));
  return _mm256_or_si256(high, _mm256_srli_epi16(values, 8));
}
TESSARINE_TARGET("avx2") std::size_t DecodeAvx2(const std::uint16_t* text, std::size_t byteCount,
                                                std::uint8_t* out) noexcept {
  std::size_t done = 0;
  for (; done + 32 <= byteCount; done += 32) {
    const __m256i first = PairsToBytes32(text + 2 * done);
    const __m256i second = PairsToBytes32(text + 2 * done + 32);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), bytes);
  }
  return done;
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
#if TESSARINE_X86_SIMD
  if constexpr (sizeof(Unit) == 2) {
    const auto* units = reinterpret_cast<const std::uint16_t*>(text);
    if (simd::HasAvx2()) {
      done = DecodeAvx2(units, byteCount, out);
    } else if (simd::HasSse2()) {
      done = DecodeSse2(units, byteCount, out);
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
