// The fixed Windows-1252 mapping of UTF-16 code units to bytes, for strings that a script read
// with its text-file reader: each character goes back to the byte it was read from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarine::core {

// U+0000..U+00FF give the byte of the same value (U+0080..U+009F included); the 27 characters
// that Windows-1252 puts at 0x80..0x9F give those bytes; every other code unit gives 0. Each code
// unit is mapped by itself, so a surrogate pair gives two zero bytes. It does not follow the
// system's code pages.
std::uint8_t Cp1252ByteFromChar(std::uint16_t unit) noexcept;

// Maps `count` code units into `out`, which holds exactly `count` bytes.
void MapCp1252(const char16_t* text, std::size_t count, std::uint8_t* out) noexcept;
void MapCp1252(const wchar_t* text, std::size_t count, std::uint8_t* out) noexcept;

// Maps `count` code units into hexadecimal text in `out`, which holds exactly 2 * count code
// units: for each character the digit of its byte's high four bits, then the low four bits, in
// capital letters. No terminator is written.
void MapCp1252ToHex(const char16_t* text, std::size_t count, char16_t* out) noexcept;
void MapCp1252ToHex(const wchar_t* text, std::size_t count, wchar_t* out) noexcept;

}  // namespace tessarine::core
