// Case folding for names compared without regard to case: the ASCII and Latin-1 small letters
// become their capitals, which is what member names, key names, printer names and replacement
// names use. Every other code unit is its own fold.
#pragma once

namespace tessarine::core {

constexpr char16_t FoldCase(char16_t c) noexcept {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace tessarine::core
