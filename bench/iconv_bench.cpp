// The peer of the Windows-1252 mapping: iconv's UTF-16LE to CP1252 on the same 10 MB of text
// (Latin-1 only, which iconv takes without a replacement), counted in input bytes.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kInputBytes = 10 * 1000 * 1000;

void BM_IconvUtf16ToCp1252(benchmark::State& state) {
  // Characters that CP1252 holds (printable ASCII and U+00A0..U+00FF), so no conversion stops.
  std::u16string input(kInputBytes / 2, u'A');
  std::uint32_t seed = 2;
  for (auto& c : input) {
    seed = seed * 1664525u + 1013904223u;
    const unsigned v = seed >> 25;  // 0..127
    c = static_cast<char16_t>(v < 64 ? 0x20 + v : 0xA0 + (v - 64) % 96);
  }
  std::vector<char> out(input.size());
  iconv_t cd = iconv_open("CP1252", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no CP1252");
    return;
  }
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(input.data());
    std::size_t inLeft = kInputBytes;
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kInputBytes));
}
BENCHMARK(BM_IconvUtf16ToCp1252);

}  // namespace
