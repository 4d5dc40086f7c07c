// The hexadecimal decode on 1 MB of text, which stays in the caches: the decode's own speed,
// apart from the memory bandwidth that bounds the 10 MB case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex_decode.h"

namespace {

void BM_HexDecodeInCache(benchmark::State& state) {
  constexpr std::size_t kInputBytes = 1000 * 1000;
  static const char16_t digits[] = u"0123456789abcdefABCDEF";
  std::u16string input(kInputBytes / 2, u'0');
  std::uint32_t seed = 1;
  for (auto& c : input) {
    seed = seed * 1664525u + 1013904223u;
    c = digits[(seed >> 24) % 22];
  }
  std::vector<std::uint8_t> out(input.size() / 2);
  for (auto _ : state) {
    tessarine::core::DecodeHex(input.data(), out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kInputBytes));
}
BENCHMARK(BM_HexDecodeInCache);

}  // namespace
