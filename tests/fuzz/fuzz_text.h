// UTF-16 text from fuzz input for the vector kernels: the first byte picks where the text starts
// (0 to 7 units into its storage), so the vector loads meet every alignment; the rest of the
// input is the text's code units, two bytes each (a last odd byte is left over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessarine::fuzzing {

class ShiftedText {
 public:
  // `size` is at least 1: the byte that picks the start.
  ShiftedText(const std::uint8_t* data, std::size_t size)
      : shift_(data[0] % 8), units_((size - 1) / 2), storage_(units_ + shift_) {
    if (units_ != 0) std::memcpy(storage_.data() + shift_, data + 1, units_ * 2);
  }
  const char16_t* data() const { return storage_.data() + shift_; }
  std::size_t units() const { return units_; }

 private:
  std::size_t shift_;
  std::size_t units_;
  std::vector<char16_t> storage_;
};

}  // namespace tessarine::fuzzing
