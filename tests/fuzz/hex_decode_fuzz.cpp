// Hexadecimal text of any content and length: the vector decode must give exactly what the
// digit rule gives pair by pair, for text at any alignment, in both code unit widths, with
// every kernel the processor has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/hex_decode.h"

using namespace tessarine::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the text starts, so the vector loads meet every alignment.
  const std::size_t shift = data[0] % 8;
  const std::size_t units = (size - 1) / 2;
  std::vector<char16_t> storage(units + shift);
  if (units != 0) std::memcpy(storage.data() + shift, data + 1, units * 2);
  const char16_t* text = storage.data() + shift;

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
