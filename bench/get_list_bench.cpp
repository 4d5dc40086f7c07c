// GetList over a spooler with many queues, as print servers have: the work must stay linear in
// the number of printers (one allocation of the result, no chain of concatenations).
#include <benchmark/benchmark.h>

#include <string>

#include "double/call_log.h"
#include "double/profile_double.h"
#include "double/spooler_double.h"
#include "objects/printers.h"
#include "platform/automation.h"
#include "platform/services.h"

namespace tessarine::testing {
namespace {

void GetListOfManyPrinters(benchmark::State& state) {
  CallLog log;
  SpoolerDouble spooler(log);
  ProfileDouble profile(log);
  const auto count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    std::u16string name = u"\\\\printserver\\Label printer ";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    spooler.printers.push_back({name, 0, false});
  }
  profile.SetDevice(spooler.printers[static_cast<std::size_t>(count / 2)].name + u",winspool,Ne00:");
  platform::Services s;
  s.spooler = &spooler;
  s.profile = &profile;
  platform::ScopedServices use(s);

  CPrinters printers;
  printers.FinalConstruct();
  for (auto _ : state) {
    BSTR list = nullptr;
    printers.GetList(1, &list);
    benchmark::DoNotOptimize(list);
    platform::automation().SysFreeString(list);
    log.Reset();
  }
  state.SetComplexityN(count);
}

BENCHMARK(GetListOfManyPrinters)->RangeMultiplier(4)->Range(16, 16384)->Complexity(benchmark::oN);

}  // namespace
}  // namespace tessarine::testing
