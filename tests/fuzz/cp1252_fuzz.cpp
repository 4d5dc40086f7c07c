// Text of any code units: the vector mapping must agree with the table unit by unit, and the
// hexadecimal form of the mapping must decode back to the mapped bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/cp1252.h"
#include "core/hex_decode.h"
#include "fuzz_text.h"

using namespace tessarine::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tessarine::fuzzing::ShiftedText shifted(data, size);
  const char16_t* text = shifted.data();
  const std::size_t units = shifted.units();

  std::vector<std::uint8_t> bytes(units);
  MapCp1252(text, units, bytes.data());
  std::vector<wchar_t> wide(text, text + units);
  std::vector<std::uint8_t> bytesWide(units);
  MapCp1252(wide.data(), units, bytesWide.data());
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t expected = Cp1252ByteFromChar(static_cast<std::uint16_t>(text[i]));
    if (bytes[i] != expected || bytesWide[i] != expected) std::abort();
  }

  std::vector<char16_t> hex(2 * units);
  MapCp1252ToHex(text, units, hex.data());
  std::vector<wchar_t> hexWide(2 * units);
  MapCp1252ToHex(wide.data(), units, hexWide.data());
  std::vector<std::uint8_t> back(units);
  DecodeHex(hex.data(), units, back.data());
  for (std::size_t i = 0; i < 2 * units; ++i) {
    const char16_t unit = hex[i];
    const bool digit = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'F');
    if (!digit || static_cast<char16_t>(hexWide[i]) != unit) std::abort();
  }
  if (back != bytes) std::abort();
  return 0;
}
