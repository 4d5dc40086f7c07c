// One raw job through the platform's own spooler (CUPS), in process, of 1 KB and of 50 MB: the
// time until the spooler has accepted the job. Runs only where bench/run.sh has started the
// private scheduler and named its printer in TESSARINE_BENCH_PRINTER (and CUPS_SERVER).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "module/module_state.h"
#include "objects/printers.h"

namespace {

void BM_RawJobInProcess(benchmark::State& state) {
  using namespace tessarine;
  const char* printer = std::getenv("TESSARINE_BENCH_PRINTER");
  if (printer == nullptr) {
    state.SkipWithError("no printer: run through bench/run.sh");
    return;
  }
  std::vector<WCHAR> name(printer, printer + std::char_traits<char>::length(printer) + 1);
  std::vector<BYTE> data(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 131u);
  module::Start();
  void* p = nullptr;
  if (CPrinters::Create(nullptr, IID_IPrinters, &p) != S_OK) {
    state.SkipWithError("no object");
    return;
  }
  auto* object = static_cast<CPrinters*>(static_cast<IPrinters*>(p));
  for (auto _ : state) {
    if (!object->SendRawDataToPrinter(name.data(), data.data(), static_cast<DWORD>(data.size()))) {
      state.SkipWithError("the job failed");
      break;
    }
  }
  object->Release();
}
BENCHMARK(BM_RawJobInProcess)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RawJobInProcess)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
