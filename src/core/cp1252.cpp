#include "cp1252.h"

#include <array>
#include <cstring>

#include "simd_support.h"

namespace tessarine::core {
namespace {

struct Assigned {
  std::uint16_t unit;
  std::uint8_t byte;
};

// The characters that Windows-1252 puts at 0x80..0x9F. The five bytes it leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) are absent: they come only from the code units of their own value.
constexpr Assigned kAssigned[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// A two-level table: the high byte of a code unit picks a page of 256 bytes, the low byte the
// entry. Page 0 is the identity (U+0000..U+00FF), page 1 all zeros, then one page for each
// high byte that holds an assigned character.
using Page = std::array<std::uint8_t, 256>;
constexpr std::size_t kPageCount = 6;

struct Table {
  std::array<std::uint8_t, 256> pageOf{};
  std::array<Page, kPageCount> pages{};
};

constexpr Table MakeTable() noexcept {
  Table t{};
  for (unsigned i = 0; i < 256; ++i) t.pages[0][i] = static_cast<std::uint8_t>(i);
  for (auto& page : t.pageOf) page = 1;
  t.pageOf[0] = 0;
  std::size_t next = 2;
  for (const auto& a : kAssigned) {
    const unsigned high = a.unit >> 8;
    if (t.pageOf[high] == 1) t.pageOf[high] = static_cast<std::uint8_t>(next++);
    t.pages[t.pageOf[high]][a.unit & 0xFFu] = a.byte;
  }
  return t;
}

constexpr Table kTable = MakeTable();
static_assert(kTable.pageOf[0x01] != 1 && kTable.pageOf[0x02] != 1 && kTable.pageOf[0x20] != 1 &&
              kTable.pageOf[0x21] != 1);

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

constexpr std::uint8_t Lookup(std::uint32_t unit) noexcept {
  return kTable.pages[kTable.pageOf[(unit >> 8) & 0xFFu]][unit & 0xFFu];
}

template <typename Unit>
constexpr std::uint8_t ByteOf(Unit unit) noexcept {
  const auto value = static_cast<std::uint32_t>(unit);
  // Wider units (wchar_t off Windows) beyond U+FFFF are outside the table too.
  if constexpr (sizeof(Unit) > 2) {
    if (value > 0xFFFFu) return 0;
  }
  return Lookup(value);
}

#if TESSARINE_X86_SIMD
// Most text is Latin-1: sixteen units below U+0100 are their own bytes. Returns how many units
// it mapped; a block with a wider unit goes through the table.
TESSARINE_TARGET("sse2") std::size_t MapLatin1Sse2(const std::uint16_t* text, std::size_t count,
                                                   std::uint8_t* out) noexcept {
  const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF00));
  std::size_t done = 0;
  for (; done + 16 <= count; done += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), highBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(a, b));
    } else {
      // The caller's units are char16_t or wchar_t: read as bytes, not through this pointer.
      for (std::size_t i = done; i < done + 16; ++i) {
        std::uint16_t unit;
        std::memcpy(&unit, text + i, sizeof unit);
        out[i] = Lookup(unit);
      }
    }
  }
  return done;
}
#endif

template <typename Unit>
void Map(const Unit* text, std::size_t count, std::uint8_t* out) noexcept {
  std::size_t done = 0;
#if TESSARINE_X86_SIMD
  if constexpr (sizeof(Unit) == 2) {
    if (simd::HasSse2()) done = MapLatin1Sse2(reinterpret_cast<const std::uint16_t*>(text), count, out);
  }
#endif
  for (; done < count; ++done) out[done] = ByteOf(text[done]);
}

// The two digits of each byte, high four bits first.
struct DigitPair {
  char16_t high, low;
};
constexpr std::array<DigitPair, 256> MakeDigitPairs() noexcept {
  std::array<DigitPair, 256> pairs{};
  for (unsigned b = 0; b < 256; ++b) pairs[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0Fu]};
  return pairs;
}
constexpr std::array<DigitPair, 256> kDigitPairs = MakeDigitPairs();

template <typename Unit>
void MapToHex(const Unit* text, std::size_t count, Unit* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const DigitPair& pair = kDigitPairs[ByteOf(text[i])];
    out[2 * i] = static_cast<Unit>(pair.high);
    out[2 * i + 1] = static_cast<Unit>(pair.low);
  }
}

}  // namespace

std::uint8_t Cp1252ByteFromChar(std::uint16_t unit) noexcept { return Lookup(unit); }

void MapCp1252(const char16_t* text, std::size_t count, std::uint8_t* out) noexcept { Map(text, count, out); }
void MapCp1252(const wchar_t* text, std::size_t count, std::uint8_t* out) noexcept { Map(text, count, out); }

void MapCp1252ToHex(const char16_t* text, std::size_t count, char16_t* out) noexcept {
  MapToHex(text, count, out);
}
void MapCp1252ToHex(const wchar_t* text, std::size_t count, wchar_t* out) noexcept {
  MapToHex(text, count, out);
}

}  // namespace tessarine::core
