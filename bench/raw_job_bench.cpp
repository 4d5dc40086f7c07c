// One raw job through the platform's own spooler (CUPS), in process, of 1 KB and of 50 MB, and
// many of 100 bytes in a row and from 8 threads: the time until the spooler has accepted each.
// Runs only where bench/run.sh has started the private scheduler and named its printer in
// TESSARINE_BENCH_PRINTER (and CUPS_SERVER).
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_objects.h"
#include "module/module_state.h"
#include "objects/printers.h"

namespace {

// Waits (up to two minutes) until the printer has taken every job that the scheduler holds for
// it, so that a run of many jobs starts within the scheduler's limit of 500 active jobs.
void WaitForTheQueueToEmpty(const char* printer) {
  for (int i = 0; i < 1200; ++i) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    if (count <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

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
  if (state.range(0) < 1024) WaitForTheQueueToEmpty(printer);
  static const bool started = (module::Start(), true);  // once, also when threads run this
  (void)started;
  IPrinters* printers = NewBenchObject<IPrinters, CPrinters>(state, IID_IPrinters);
  if (printers == nullptr) return;
  auto* object = static_cast<CPrinters*>(printers);
  for (auto _ : state) {
    if (!object->SendRawDataToPrinter(name.data(), data.data(), static_cast<DWORD>(data.size()))) {
      state.SkipWithError("the job failed");
      break;
    }
  }
  object->Release();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RawJobInProcess)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RawJobInProcess)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Jobs of 100 bytes one after another on one object, and from 8 threads at once, each with an
// object of its own: items_per_second counts the jobs of all the threads (200 in all, within
// the scheduler's limit of 500 active jobs).
BENCHMARK(BM_RawJobInProcess)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_RawJobInProcess)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(25)
    ->Threads(8);

}  // namespace
