// Hexadecimal text of any content and length: the vector decode must give exactly what the
// digit rule gives pair by pair, for text at any alignment, in both code unit widths, with
// every kernel the processor has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/hex_decode.h"
#include "fuzz_text.h"

using namespace tessarine::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tessarine::fuzzing::ShiftedText shifted(data, size);
  const char16_t* text = shifted.data();
  const std::size_t units = shifted.units();

  const std::size_t count = HexByteCount(units * 2);
  std::vector<std::uint8_t> decoded(count);
  DecodeHex(text, count, decoded.data());
  std::vector<wchar_t> wide(text, text + units);
  std::vector<std::uint8_t> decodedWide(count);
  DecodeHex(wide.data(), count, decodedWide.data());

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t expected = HexByte(text[2 * i], text[2 * i + 1]);
    if (decoded[i] != expected || decodedWide[i] != expected) std::abort();
  }
  // Each narrower kernel the processor has gives the same bytes.
  for (HexKernel kernel : {HexKernel::kScalar, HexKernel::kSse2, HexKernel::kAvx2}) {
    if (!HexKernelAvailable(kernel)) continue;
    std::vector<std::uint8_t> narrower(count);
    DecodeHexWith(kernel, text, count, narrower.data());
    if (narrower != decoded) std::abort();
  }
  return 0;
}
