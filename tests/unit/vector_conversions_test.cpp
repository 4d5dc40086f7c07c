// Each vector kernel of the hexadecimal decode and the Windows-1252 mapping (chosen at run time
// by the processor) give exactly what the per-character rules give, for every length around
// the kernels' block sizes and every start alignment, with any code units.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/hex_decode.h"

namespace tessarine::core {
namespace {

std::uint32_t Next(std::uint32_t& state) { return state = state * 1664525u + 1013904223u; }

// Mostly digits and letters, sometimes any code unit, so every range edge is met.
char16_t AnyUnit(std::uint32_t& state) {
  static const char16_t kEdges[] = u"/09:@AFGZ[`afgz{\u0130\u0141\u00C1\u00E1";
  const std::uint32_t r = Next(state) >> 8;
  if (r % 4 == 0) return static_cast<char16_t>(r >> 8);
  return kEdges[(r >> 4) % (sizeof(kEdges) / sizeof(kEdges[0]) - 1)];
}

// Every kernel the processor has, beside the one DecodeHex picks.
class HexKernels : public testing::TestWithParam<HexKernel> {};

TEST_P(HexKernels, DecodeMatchesThePairRuleAtEveryLengthAndAlignment) {
  if (!HexKernelAvailable(GetParam())) GTEST_SKIP() << "the processor lacks this kernel's instructions";
  std::uint32_t state = 7;
  for (std::size_t shift = 0; shift < 8; ++shift) {
    // Past two blocks of the widest kernel (64 bytes), so each narrower one takes a tail.
    for (std::size_t bytes = 0; bytes <= 200; ++bytes) {
      std::vector<char16_t> storage(shift + 2 * bytes + 1);
      for (char16_t& u : storage) u = AnyUnit(state);
      const char16_t* text = storage.data() + shift;
      std::vector<std::uint8_t> out(bytes + 1, 0xEE);
      DecodeHexWith(GetParam(), text, bytes, out.data());
      for (std::size_t i = 0; i < bytes; ++i)
        ASSERT_EQ(out[i], HexByte(text[2 * i], text[2 * i + 1])) << "shift " << shift << " length " << bytes << " at " << i;
      EXPECT_EQ(out[bytes], 0xEE) << "wrote past the end";
    }
  }
}

std::string KernelName(const testing::TestParamInfo<HexKernel>& info) {
  static const char* const kNames[] = {"Scalar", "Sse2", "Avx2", "Avx512"};
  return kNames[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(VectorConversions, HexKernels,
                         testing::Values(HexKernel::kScalar, HexKernel::kSse2, HexKernel::kAvx2, HexKernel::kAvx512),
                         KernelName);

TEST(VectorConversions, HexDecodeUsesTheWidestKernelWithTheSameResult) {
  std::uint32_t state = 3;
  std::vector<char16_t> text(2 * 1000);
  for (char16_t& u : text) u = AnyUnit(state);
  std::vector<std::uint8_t> picked(1000), plain(1000);
  DecodeHex(text.data(), picked.size(), picked.data());
  DecodeHexWith(HexKernel::kScalar, text.data(), plain.size(), plain.data());
  EXPECT_EQ(picked, plain);
}

TEST(VectorConversions, Cp1252MappingMatchesTheTableAtEveryLengthAndAlignment) {
  std::uint32_t state = 11;
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t count = 0; count <= 80; ++count) {
      std::vector<char16_t> storage(shift + count + 1);
      // Latin-1 blocks (the fast path) with now and then a wider unit.
      for (char16_t& u : storage) {
        const std::uint32_t r = Next(state) >> 8;
        u = r % 13 == 0 ? static_cast<char16_t>(0x2000 + r % 0x200) : static_cast<char16_t>(r & 0xFF);
      }
      const char16_t* text = storage.data() + shift;
      std::vector<std::uint8_t> out(count + 1, 0xEE);
      MapCp1252(text, count, out.data());
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(out[i], Cp1252ByteFromChar(text[i])) << "shift " << shift << " length " << count << " at " << i;
      EXPECT_EQ(out[count], 0xEE) << "wrote past the end";
    }
  }
}

}  // namespace
}  // namespace tessarine::core
