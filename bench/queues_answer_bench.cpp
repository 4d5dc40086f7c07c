// The scheduler's answer to a request for its queues, read from memory as the printer list reads
// it (ReadQueuesAnswer), beside libcups' own reading of the same bytes into an IPP message and
// its freeing (ippReadIO, ippDelete), for answers of 5,000 and 50,000 queues.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "double/ipp_bytes.h"
#include "platform/posix/cups_answer.h"

namespace {

void PutShort(std::string& out, std::size_t n) {
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n & 0xFF);
}

void PutAttribute(std::string& out, char tag, const char* name, const std::string& value) {
  out += tag;
  PutShort(out, std::strlen(name));
  out += name;
  PutShort(out, value.size());
  out += value;
}

// An answer with `count` printers, Queue0000000 on, as the scheduler gives them (in order).
std::string AnswerOf(int count) {
  std::string out("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
  PutAttribute(out, 0x47, "attributes-charset", "utf-8");
  PutAttribute(out, 0x48, "attributes-natural-language", "en");
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "Queue%07d", i);
    out += '\x04';
    PutAttribute(out, 0x42, "printer-name", name);
  }
  return out + '\x03';
}

void BM_ReadQueuesAnswer(benchmark::State& state) {
  const std::string bytes = AnswerOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tessarine::platform::posix::QueuesAnswer answer;
    tessarine::platform::posix::ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 bytes.size(), answer);
    benchmark::DoNotOptimize(answer.names.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadQueuesAnswer)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_IppReadIOAndDelete(benchmark::State& state) {
  const std::string bytes = AnswerOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tessarine::testing::IppBytes source{bytes.data(), bytes.size()};
    ipp_t* ipp = ippNew();
    ippReadIO(&source, tessarine::testing::ReadIppBytes, 1, nullptr, ipp);
    ippDelete(ipp);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_IppReadIOAndDelete)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
