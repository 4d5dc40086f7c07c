// The two conversions of raw printing on a 10 MB input of UTF-16 text, against memcpy of the same
// input: hexadecimal text to bytes, and Windows-1252 text to bytes and to hexadecimal text.
// Throughput is counted in input bytes, so the lines compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/hex_decode.h"
#include "objects/printers.h"
#include "platform/automation.h"

namespace {

constexpr std::size_t kInputBytes = 10 * 1000 * 1000;
constexpr std::size_t kUnits = kInputBytes / 2;

std::uint32_t Next(std::uint32_t& state) { return state = state * 1664525u + 1013904223u; }

std::u16string HexInput() {
  static const char16_t digits[] = u"0123456789abcdefABCDEF";
  std::u16string text(kUnits, u'0');
  std::uint32_t state = 1;
  for (auto& c : text) c = digits[(Next(state) >> 24) % 22];
  return text;
}

// TextStream text: bytes read as Latin-1, with one character of the 0x80..0x9F assignments (or
// none) every `wideEvery` characters.
std::u16string TextInput(std::size_t wideEvery) {
  std::u16string text(kUnits, u'A');
  std::uint32_t state = 2;
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = wideEvery != 0 && i % wideEvery == 0 ? u'\u20AC' : static_cast<char16_t>(Next(state) >> 24);
  return text;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kInputBytes));
}

void BM_MemcpyReference(benchmark::State& state) {
  const std::u16string input = TextInput(0);
  std::vector<std::uint8_t> out(kInputBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), kInputBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_MemcpyReference);

void BM_HexDecode(benchmark::State& state) {
  const std::u16string input = HexInput();
  std::vector<std::uint8_t> out(kUnits / 2);
  for (auto _ : state) {
    tessarine::core::DecodeHex(input.data(), out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_HexDecode);

// The decode's memory traffic with no decoding: 10 MB read and a quarter of it written, 32 bytes
// folded into 8 a step with AVX2 vectors (enough to keep up with memory). On large texts the
// decode cannot be faster than this.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TESSARINE_BENCH_AVX2 1
__attribute__((target("avx2")))
#else
#define TESSARINE_BENCH_AVX2 0
#endif
void FoldQuarter(const std::uint64_t* in, std::size_t words, std::uint64_t* out) {
  for (std::size_t i = 0; i < words / 4; ++i) out[i] = in[4 * i] ^ in[4 * i + 1] ^ in[4 * i + 2] ^ in[4 * i + 3];
}

void BM_HexDecodeTrafficFloor(benchmark::State& state) {
#if TESSARINE_BENCH_AVX2
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("the processor has no AVX2");
    return;
  }
#endif
  std::vector<std::uint64_t> input(kInputBytes / 8, 0x0123456789ABCDEFull);
  std::vector<std::uint64_t> out(input.size() / 4);
  for (auto _ : state) {
    FoldQuarter(input.data(), input.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_HexDecodeTrafficFloor);

void BM_Cp1252Map(benchmark::State& state) {
  const std::u16string input = TextInput(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(kUnits);
  for (auto _ : state) {
    tessarine::core::MapCp1252(input.data(), out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}
// 0: Latin-1 only; 64: a euro sign every 64 characters.
BENCHMARK(BM_Cp1252Map)->Arg(0)->Arg(64);

void BM_Cp1252ToHex(benchmark::State& state) {
  const std::u16string input = TextInput(64);
  std::u16string out(2 * kUnits, u'0');
  for (auto _ : state) {
    tessarine::core::MapCp1252ToHex(input.data(), kUnits, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_Cp1252ToHex);

// The whole conversion method: working buffer, mapping and the copy into the result string.
void BM_ConvertMethod(benchmark::State& state) {
  const std::u16string input = TextInput(64);
  auto& ole = tessarine::platform::automation();
  tessarine::platform::UniqueBstr text(ole.SysAllocStringLen(input.data(), static_cast<UINT>(input.size())));
  tessarine::CPrinters printers;
  printers.FinalConstruct();
  for (auto _ : state) {
    tessarine::platform::UniqueBstr hex;
    printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put());
    benchmark::DoNotOptimize(hex.get());
  }
  Finish(state);
}
BENCHMARK(BM_ConvertMethod);

}  // namespace
