// GetList over the platform's own spooler (CUPS), in process, with 10 and 1,000 raw queues on the
// private scheduler: the whole call, from asking the scheduler to the joined string. Runs only
// where bench/run.sh has started the scheduler (TESSARINE_BENCH_PRINTER and CUPS_SERVER); the
// queues are added to it with the scheduler's own requests, as lpadmin adds them, on a device
// where no printer listens, and removed again when the program ends.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_objects.h"
#include "module/module_state.h"
#include "objects/printers.h"
#include "platform/automation.h"

namespace {

// The benchmark's own queues, ListBench00000 and on: as many as the running benchmark asks for.
class BenchQueues {
 public:
  ~BenchQueues() { Resize(0); }

  bool Resize(int count) {
    while (count_ < count)
      if (!Change(IPP_OP_CUPS_ADD_MODIFY_PRINTER, count_++)) return false;
    while (count_ > count)
      if (!Change(IPP_OP_CUPS_DELETE_PRINTER, --count_)) return false;
    return true;
  }

 private:
  static bool Change(ipp_op_t operation, int index) {
    char name[32], uri[HTTP_MAX_URI];
    std::snprintf(name, sizeof name, "ListBench%05d", index);
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name);
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (operation == IPP_OP_CUPS_ADD_MODIFY_PRINTER) {
      ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, "socket://127.0.0.1:9");
      ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    }
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  }

  int count_ = 0;
};

void BM_GetListOverCups(benchmark::State& state) {
  using namespace tessarine;
  if (std::getenv("TESSARINE_BENCH_PRINTER") == nullptr) {
    state.SkipWithError("no scheduler: run through bench/run.sh");
    return;
  }
  static BenchQueues queues;
  const int count = static_cast<int>(state.range(0));
  if (!queues.Resize(count)) {
    state.SkipWithError("the scheduler did not take the queues");
    return;
  }
  module::Start();
  auto* printers = NewBenchObject<IPrinters, CPrinters>(state, IID_IPrinters);
  if (printers == nullptr) return;
  for (auto _ : state) {
    BSTR list = nullptr;
    printers->GetList(1, &list);
    if (list == nullptr || platform::automation().SysStringLen(list) == 0) {
      state.SkipWithError("an empty list");
      break;
    }
    platform::automation().SysFreeString(list);
  }
  printers->Release();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_GetListOverCups)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
