// Wine's spooler hands a job to the scheduler when its document ends. A send must end the
// document itself: under Wine, closing the printer with the document still open hands the job
// over too, so only when the job arrives shows whether the document was ended.
#include <gtest/gtest.h>

#include <vector>

#include "../printing_rig.h"
#include "forwarding_spooler.h"
#include "platform/services.h"

namespace tessarine::testing {
namespace {

// Passes every call to the platform's own spooler; before the printer is closed, it waits for
// the job to reach the emulated printer.
class ClosingLateSpooler final : public ForwardingSpooler {
 public:
  ClosingLateSpooler(platform::Spooler& own, const std::vector<unsigned char>& bytes, int before)
      : ForwardingSpooler(own), bytes_(bytes), before_(before) {}
  bool arrivedBeforeClose = false;

  BOOL ClosePrinter(HANDLE printer) noexcept override {
    std::vector<unsigned char> newest;
    arrivedBeforeClose = WaitForJobHolding("A", before_, bytes_, &newest, 30);
    return own_.ClosePrinter(printer);
  }

 private:
  const std::vector<unsigned char>& bytes_;
  int before_;
};

TEST(DocumentEnd, TheJobReachesThePrinterBeforeThePrinterIsClosed) {
  OwnPrinters p;
  ASSERT_TRUE(p.printers.isNT());
  const std::vector<unsigned char> bytes = {'d', 'o', 'c', ' ', 'e', 'n', 'd', '\r', '\n'};
  ClosingLateSpooler spooler(*platform::DefaultServices().spooler, bytes, ReceivedJobs("A"));
  platform::Services s;
  s.spooler = &spooler;
  platform::ScopedServices use(s);

  const SendResult sent = Send(p.printers, "A", bytes);
  EXPECT_EQ(sent.success, 1) << sent.message;
  EXPECT_TRUE(spooler.arrivedBeforeClose) << "the job left the spooler only when the printer was closed";
}

}  // namespace
}  // namespace tessarine::testing
