// The expansion of %NAME% replacements on any text, with names and values from the input. The
// result must be what a plain model gives (the text split at its percent signs: every second
// piece a name, an empty one a percent sign, an odd count of signs a failure), and text whose
// every percent sign is doubled must come back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The names as the model holds them: the last value added under a name, names equal when they
// differ only in the case of ASCII and Latin-1 letters.
char16_t Upper(char16_t c) {
  const bool lower = (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
  return lower ? static_cast<char16_t>(c - 0x20) : c;
}
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Upper(c);
  return out;
}

struct Model {
  std::vector<std::pair<std::u16string, std::u16string>> names;  // upper-case name, value

  bool Add(std::u16string_view name, std::u16string_view value) {
    if (name.empty() || name.size() > ReplacementMap::kMaxNameLength) return false;
    for (auto& [held, v] : names) {
      if (held == Upper(name)) {
        v = value;
        return true;
      }
    }
    names.emplace_back(Upper(name), std::u16string(value));
    return true;
  }

  std::optional<std::u16string> Fill(std::u16string_view text) const {
    std::vector<std::u16string_view> pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'%') {
        pieces.push_back(text.substr(from, i - from));
        from = i + 1;
      }
    }
    if (pieces.size() % 2 == 0) return std::nullopt;  // a sign without its closing one
    std::u16string out(pieces[0]);
    for (std::size_t k = 1; k < pieces.size(); k += 2) {
      if (pieces[k].empty()) {
        out += u'%';
      } else {
        const std::u16string* value = nullptr;
        for (const auto& [held, v] : names)
          if (held == Upper(pieces[k])) value = &v;
        if (value == nullptr) return std::nullopt;
        out += *value;
      }
      out += pieces[k + 1];
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  ReplacementMap map;
  Model model;
  // The standard names, as the module fills them, then up to three of the input's own.
  using Named = std::pair<std::u16string_view, std::u16string_view>;
  for (const auto& [name, value] : {Named{u"MODULE", u"/usr/lib/libtessarine.so"},
                                    Named{u"APPID", u"{00000000-0000-0000-0000-000000000000}"}}) {
    if (map.Add(name, value) != 0 || !model.Add(name, value)) std::abort();
  }
  const unsigned extra = size > 0 ? *data++ % 4 : 0;
  for (unsigned i = 0; i < extra; ++i) {
    const std::u16string name = Piece(data, end);
    const std::u16string value = Piece(data, end);
    const bool added = map.Add(name, value) == 0;
    if (added != model.Add(name, value)) std::abort();
    if (added && (map.Find(name) == nullptr || *map.Find(name) != value)) std::abort();
  }
  const std::u16string text = Piece(data, end);

  std::u16string out;
  const std::int32_t status = map.Fill(text, out);
  const std::optional<std::u16string> expected = model.Fill(text);
  if ((status == 0) != expected.has_value()) std::abort();
  if (status == 0 && out != *expected) std::abort();

  // With every sign doubled, the text stands for itself.
  std::u16string escaped;
  for (char16_t c : text) {
    escaped += c;
    if (c == u'%') escaped += u'%';
  }
  if (map.Fill(escaped, out) != 0 || out != text) std::abort();
  return 0;
}
