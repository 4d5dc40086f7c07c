// UTF-8, the text form of CUPS, to UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tessarine::platform::posix {

// A byte that starts no valid sequence (also an overlong form or a surrogate) becomes U+FFFD.
// May throw std::bad_alloc.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace tessarine::platform::posix
