/*
 * Converts text between UTF-8 and UTF-16 and finds the first invalid byte of UTF-8. Both readers
 * of UTF-8 step through the text with DecodeOne, so they agree on what is valid: when
 * FirstInvalidUtf8 gives npos, Utf8ToUtf16 has nothing to replace. Neither direction fails on
 * malformed input; U+FFFD takes its place.
 */
#include "utf8.h"

namespace tessarine::core {

namespace {

// The length of the valid sequence at p, with its code point in c; 0 when p starts none.
int DecodeOne(const unsigned char* p, const unsigned char* end, char32_t& c) noexcept {
  // Indexed by the number of continuation bytes. A smaller code point is an overlong form: C0 80
  // decodes to 0, below 0x80, and is refused.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  const unsigned char lead = *p;
  const int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
  // A sequence needs extra + 1 bytes, so one cut off by the end of the text is refused before its
  // missing bytes are read.
  if (extra < 0 || end - p <= extra) return 0;
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes. E2 82 AC starts with 2, then gives 0x82 and finally 0x20AC.
  c = extra > 0 ? (lead & (0x3Fu >> extra)) : lead;
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // No sequence gives more units than it has bytes, so this is enough for the whole result.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t c = 0;
    const int length = DecodeOne(p, end, c);
    if (length == 0) {
      out += u'\xFFFD';
      // Skips one byte only, so valid text right after a broken sequence survives: E2 82 41 gives
      // two U+FFFD and then 'A'.
      ++p;
      continue;
    }
    p += length;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the top ten bits, 0x3D, give D83D and the low
      // ten, 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t FirstInvalidUtf8(std::string_view text) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (const auto* p = begin; p < end;) {
    char32_t c = 0;
    const int length = DecodeOne(p, end, c);
    if (length == 0) return static_cast<std::size_t>(p - begin);
    p += length;
  }
  return std::string_view::npos;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds test comes before the look at the next unit; a high surrogate at the very end
    // falls through to the replacement below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text));
}

}  // namespace tessarine::core
