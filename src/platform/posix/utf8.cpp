/*
 * Decodes UTF-8 in one forward pass, replacing bad input instead of failing.
 */
#include "utf8.h"

namespace tessarine::platform::posix {

std::u16string Utf8ToUtf16(std::string_view text) {
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // The length check comes first so that the loop never reads past the end.
    bool valid = extra >= 0 && end - p > extra;
    char32_t c = extra > 0 ? (lead & (0x3Fu >> extra)) : lead;
    for (int i = 1; valid && i <= extra; ++i) {
      valid = (p[i] & 0xC0) == 0x80;
      c = (c << 6) | (p[i] & 0x3F);
    }
    valid = valid && c >= kSmallest[extra < 0 ? 0 : extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid) {
      out += u'\xFFFD';
      // Only one byte is skipped, so the next is tried as a lead: E2 82 41 gives two U+FFFD, then
      // "A".
      ++p;
      continue;
    }
    p += extra + 1;
    // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes D83D DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace tessarine::platform::posix
