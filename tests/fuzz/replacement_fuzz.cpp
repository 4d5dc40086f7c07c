// The expansion of %NAME% replacements on any text, with names and values from the input: a
// result either fails or holds the text with every replacement filled in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/replacement_map.h"

using namespace tessarine::core;

namespace {

// Reads a piece of text up to the next 0xFF byte (or the end).
std::u16string Piece(const std::uint8_t*& data, const std::uint8_t* end) {
  std::u16string out;
  while (data < end && *data != 0xFF) out.push_back(static_cast<char16_t>(*data++));
  if (data < end) ++data;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  ReplacementMap map;
  // The standard names, as the module fills them, then up to three of the input's own.
  if (map.Add(u"MODULE", u"/usr/lib/libtessarine.so") != 0) std::abort();
  if (map.Add(u"APPID", u"{00000000-0000-0000-0000-000000000000}") != 0) std::abort();
  const unsigned extra = size > 0 ? *data++ % 4 : 0;
  for (unsigned i = 0; i < extra; ++i) {
    const std::u16string name = Piece(data, end);
    const std::u16string value = Piece(data, end);
    const std::int32_t added = map.Add(name, value);
    if (added == 0 && map.Find(name) == nullptr) std::abort();
  }
  const std::u16string text = Piece(data, end);
  std::u16string out;
  const std::int32_t status = map.Fill(text, out);
  if (status == 0 && text.find(u'%') == std::u16string::npos && out != text) std::abort();
  if (status == 0) {
    // Filling the same text again gives the same result.
    std::u16string again;
    if (map.Fill(text, again) != 0 || again != out) std::abort();
  }
  return 0;
}
