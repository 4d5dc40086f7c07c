// Named values that fill the %NAME% places of registry strings.
//
// Names are compared without regard to case (%MODULE% finds "Module"); a name has at most 31
// characters; "%%" stands for one percent sign. A percent sign without a closing one, a longer
// name or a name the map does not hold cannot be filled: the caller's operation fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::core {

class ReplacementMap {
 public:
  static constexpr std::size_t kMaxNameLength = 31;

  // Adds a value, or replaces the value of a name already held. E_OUTOFMEMORY when memory is
  // short, E_FAIL for a name that could never be written in a string (empty or too long).
  std::int32_t Add(std::u16string_view name, std::u16string_view value) noexcept;

  // The value held for `name`, or null.
  const std::u16string* Find(std::u16string_view name) const noexcept;

  // `text` with every replacement filled in, into `out`. E_FAIL when one cannot be filled,
  // E_OUTOFMEMORY when memory is short; `out` is then unspecified.
  std::int32_t Fill(std::u16string_view text, std::u16string& out) const noexcept;

 private:
  struct Entry {
    std::u16string name;
    std::u16string value;
  };
  std::vector<Entry> entries_;
};

// Case-insensitive equality of two names: ASCII and Latin-1 letters fold together.
bool NamesEqual(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace tessarine::core
