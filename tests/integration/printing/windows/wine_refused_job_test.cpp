// A limit of Wine's spooler that users meet: it hands a job to the scheduler only when its
// document ends, and reports that end as done whether the scheduler took the job or refused it
// (a queue that rejects jobs, a user whom the queue does not let print, a used-up quota). So under
// Wine a job that goes nowhere is reported as sent, with no reason. Windows' own spooler keeps the
// job in a queue of its own and reports what it does.
// Run against a scheduler whose one printer, Rejecting, takes no jobs (cupsreject).
#include <gtest/gtest.h>

#include "../printing_rig.h"

namespace tessarine::testing {
namespace {

TEST(WineRefusedJob, AJobThatTheSchedulerRefusesIsReportedAsSent) {
  OwnPrinters p;
  platform::UniqueBstr name = Text("Rejecting");
  platform::UniqueBstr hex = HexText({0x41, 0x42});
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  EXPECT_EQ(success, 1) << "Wine's spooler now tells that the scheduler refused the job: test that "
                           "the component reports the refusal, as it does over CUPS itself";
}

}  // namespace
}  // namespace tessarine::testing
