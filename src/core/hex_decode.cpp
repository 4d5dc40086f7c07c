#include "hex_decode.h"

#include <array>
#include <cstdint>

#include "simd_support.h"

namespace tessarine::core {
namespace {

#if TESSARINE_X86_SIMD
// The digit value of 16 bytes at once, by the same rule as kDigitValues: for the digits and for
// the letters (capitals folded onto small letters), the offset from the range's first character
// where the byte lies inside (unsigned offset < count, as min(offset, count - 1) == offset), plus
// the range's first value.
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

// 64 bytes from 128 code units a step. The byte permutation of VBMI takes the even bytes of two
// registers at once: the low bytes of the code units, and at the end the combined pairs.
constexpr std::array<std::uint8_t, 64> MakeEvenBytes() noexcept {
  std::array<std::uint8_t, 64> indices{};
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(2 * i);
  return indices;
}
alignas(64) constexpr std::array<std::uint8_t, 64> kEvenBytes = MakeEvenBytes();

#define TESSARINE_AVX512 TESSARINE_TARGET("avx512f,avx512bw,avx512vbmi")
// The digit values of 64 bytes: the digit's offset where the byte is a digit, the letter's
// offset plus 10 where it is a letter, and 0 where it is neither.
TESSARINE_AVX512 inline __m512i DigitValues64(__m512i b) noexcept {
  const __m512i digit = _mm512_sub_epi8(b, _mm512_set1_epi8('0'));
  // Setting bit 5 folds 'A'..'Z' onto 'a'..'z' and moves no other byte into that range.
  const __m512i letter = _mm512_sub_epi8(_mm512_or_si512(b, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  const __mmask64 isDigit = _mm512_cmplt_epu8_mask(digit, _mm512_set1_epi8(10));
  const __mmask64 isLetter = _mm512_cmplt_epu8_mask(letter, _mm512_set1_epi8(26));
  return _mm512_mask_add_epi8(_mm512_maskz_mov_epi8(isDigit, digit), isLetter, letter, _mm512_set1_epi8(10));
}
// Each 16-bit lane holds a pair's high value in its low byte and its low value in its high
// byte; the lane's low byte becomes (high << 4 & 0xF0) | low.
TESSARINE_AVX512 inline __m512i CombinePairs64(__m512i values) noexcept {
  // Ternary logic 0xEA: (a AND b) OR c.
  return _mm512_ternarylogic_epi32(_mm512_slli_epi16(values, 4), _mm512_set1_epi16(0x00F0),
                                   _mm512_srli_epi16(values, 8), 0xEA);
}
TESSARINE_AVX512 std::size_t DecodeAvx512(const std::uint16_t* text, std::size_t byteCount,
                                          std::uint8_t* out) noexcept {
  // Large texts come from memory rather than the caches; asking for them 8 KiB ahead keeps more
  // of them on the way than the processor's own prefetching does.
  constexpr std::size_t kPrefetchAhead = 8192;
  const __m512i even = _mm512_loadu_si512(kEvenBytes.data());
  std::size_t done = 0;
  for (; done + 64 <= byteCount; done += 64) {
    const auto* p = reinterpret_cast<const __m512i*>(text + 2 * done);
    // An address, not a pointer into the text: near its end it lies beyond it, which a
    // prefetch may ask for.
    const auto* ahead = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead);
    for (int line = 0; line < 4; ++line) _mm_prefetch(ahead + 64 * line, _MM_HINT_T0);
    const __m512i first = _mm512_permutex2var_epi8(_mm512_loadu_si512(p), even, _mm512_loadu_si512(p + 1));
    const __m512i second = _mm512_permutex2var_epi8(_mm512_loadu_si512(p + 2), even, _mm512_loadu_si512(p + 3));
    const __m512i bytes = _mm512_permutex2var_epi8(CombinePairs64(DigitValues64(first)), even,
                                                   CombinePairs64(DigitValues64(second)));
    _mm512_storeu_si512(out + done, bytes);
  }
  return done;
}
#undef TESSARINE_AVX512
#endif

template <typename Unit>
void DecodeScalar(const Unit* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < byteCount; ++i)
    out[i] = HexByte(static_cast<std::uint32_t>(text[2 * i]), static_cast<std::uint32_t>(text[2 * i + 1]));
}

// The widest kernel the processor has.
HexKernel BestKernel() noexcept {
#if TESSARINE_X86_SIMD
  if (simd::HasAvx512Vbmi()) return HexKernel::kAvx512;
  if (simd::HasAvx2()) return HexKernel::kAvx2;
  if (simd::HasSse2()) return HexKernel::kSse2;
#endif
  return HexKernel::kScalar;
}

// The vector kernels take whole blocks; each narrower kernel then takes what the wider left, and
// the scalar loop the rest.
template <typename Unit>
void Decode(HexKernel kernel, const Unit* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  std::size_t done = 0;
#if TESSARINE_X86_SIMD
  if constexpr (sizeof(Unit) == 2) {
    const auto* units = reinterpret_cast<const std::uint16_t*>(text);
    if (kernel == HexKernel::kAvx512) done += DecodeAvx512(units, byteCount, out);
    if (kernel >= HexKernel::kAvx2) done += DecodeAvx2(units + 2 * done, byteCount - done, out + done);
    if (kernel >= HexKernel::kSse2) done += DecodeSse2(units + 2 * done, byteCount - done, out + done);
  }
#else
  (void)kernel;
#endif
  DecodeScalar(text + 2 * done, byteCount - done, out + done);
}

}  // namespace

void DecodeHex(const char16_t* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  Decode(BestKernel(), text, byteCount, out);
}

void DecodeHex(const wchar_t* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  Decode(BestKernel(), text, byteCount, out);
}

bool HexKernelAvailable(HexKernel kernel) noexcept { return kernel <= BestKernel(); }

void DecodeHexWith(HexKernel kernel, const char16_t* text, std::size_t byteCount, std::uint8_t* out) noexcept {
  Decode(kernel, text, byteCount, out);
}

}  // namespace tessarine::core
