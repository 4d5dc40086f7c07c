// UTF-8, the text form of CUPS and of file names, to and from UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tessarine::core {

// A byte that starts no valid sequence (also an overlong form or a surrogate) becomes U+FFFD.
// May throw std::bad_alloc.
std::u16string Utf8ToUtf16(std::string_view text);
// Where the first byte that starts no valid sequence is; npos when all of the text is valid.
std::size_t FirstInvalidUtf8(std::string_view text) noexcept;

// An unpaired surrogate becomes U+FFFD. May throw std::bad_alloc.
std::string Utf16ToUtf8(std::u16string_view text);
// Terminated UTF-16; null gives an empty text.
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace tessarine::core
