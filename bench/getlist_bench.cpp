// GetList over the spooler double with many printers, as print servers have: the whole call,
// enumeration, default choice and the joined string. The 1,000 and 10,000 runs give the ratio
// of bench/run.sh; the range from 16 to 16,384 fits the complexity, which must stay linear.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_objects.h"
#include "double/call_log.h"
#include "double/profile_double.h"
#include "double/spooler_double.h"
#include "module/module_state.h"
#include "objects/printers.h"
#include "platform/automation.h"
#include "platform/services.h"

namespace {

void BM_GetList(benchmark::State& state) {
  using namespace tessarine;
  testing::CallLog log;
  testing::SpoolerDouble spooler{log};
  testing::ProfileDouble profile{log};
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    std::u16string name = u"Printer number ";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    spooler.printers.push_back({name, 0, false});
  }
  profile.SetDevice(u"Printer number 7,winspool,Ne00:");
  platform::Services s;
  s.spooler = &spooler;
  s.profile = &profile;
  platform::ScopedServices use(s);
  module::Start();
  auto* printers = NewBenchObject<IPrinters, CPrinters>(state, IID_IPrinters);
  if (printers == nullptr) return;
  for (auto _ : state) {
    BSTR list = nullptr;
    printers->GetList(1, &list);
    benchmark::DoNotOptimize(list);
    platform::automation().SysFreeString(list);
    log.Reset();
  }
  printers->Release();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_GetList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetList)->RangeMultiplier(4)->Range(16, 16384)->Complexity(benchmark::oN);

}  // namespace
