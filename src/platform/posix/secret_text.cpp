/*
 * Encodes UTF-16 as UTF-8 in two passes over one walk: Assign first sums the encoded lengths, then
 * allocates once and writes. The first pass also rejects malformed text, so the second needs no
 * check. Wipe runs before each assignment and at destruction.
 */
#include "secret_text.h"

#include <string.h>

#include <cstdlib>

namespace tessarine::platform::posix {
namespace {

bool IsHigh(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks the code points of `text`; false at an unpaired surrogate.
template <typename Visit>
bool ForEachCodePoint(LPCWSTR text, Visit visit) {
  for (LPCWSTR p = text; *p != 0; ++p) {
    char32_t c = *p;
    if (IsHigh(*p)) {
      // At the end of the text p[1] is the terminator, which is no low surrogate, so the walk
      // stops without reading past it.
      if (!IsLow(p[1])) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (IsLow(*p)) {
      return false;
    }
    visit(c);
  }
  return true;
}

std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The branches must split at the same limits as Utf8Length, or the writes would overrun the
// measured buffer.
char* PutUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

void WipeMemory(void* memory, std::size_t size) noexcept {
  if (memory != nullptr) explicit_bzero(memory, size);
}

SecretText::~SecretText() { Wipe(); }

void SecretText::Wipe() noexcept {
  // Clearing comes before the free, while the memory is still owned; the null pointer left
  // afterwards makes a repeated call harmless.
  WipeMemory(bytes_, size_);
  std::free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
}

bool SecretText::Assign(LPCWSTR text) noexcept {
  Wipe();
  static const WCHAR kEmpty[] = {0};
  if (text == nullptr) text = kEmpty;
  // Measured first, so the text is written once into a buffer of its exact size and no
  // growing copy leaves pieces of it behind.
  std::size_t length = 0;
  if (!ForEachCodePoint(text, [&](char32_t c) { length += Utf8Length(c); })) return false;
  bytes_ = static_cast<char*>(std::malloc(length + 1));
  if (bytes_ == nullptr) return false;
  size_ = length + 1;
  char* out = bytes_;
  ForEachCodePoint(text, [&](char32_t c) { out = PutUtf8(out, c); });
  *out = 0;
  return true;
}

}  // namespace tessarine::platform::posix
