// UTF-16 text as UTF-8 in a buffer that is wiped when it goes away, for passwords and the other
// text handed to the logon check.
#pragma once

#include <cstddef>

#include "types.h"

namespace tessarine::platform::posix {

class SecretText {
 public:
  SecretText() noexcept = default;
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Converts `text` (null counts as empty). False when the text is not well-formed UTF-16
  // (an unpaired surrogate) or memory is short; then the object holds nothing.
  bool Assign(LPCWSTR text) noexcept;

  const char* c_str() const noexcept { return bytes_ != nullptr ? bytes_ : ""; }

 private:
  void Wipe() noexcept;

  char* bytes_ = nullptr;
  std::size_t size_ = 0;  // bytes held, terminator included
};

// Overwrites memory in a way the compiler may not drop as a dead store.
void WipeMemory(void* memory, std::size_t size) noexcept;

}  // namespace tessarine::platform::posix
