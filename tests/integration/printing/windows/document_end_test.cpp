// Wine's spooler hands a job to the scheduler when its document ends. A send must end the
// document itself: under Wine, closing the printer with the document still open hands the job
// over too, so only when the job arrives shows whether the document was ended.
#include <gtest/gtest.h>

#include <vector>

#include "../printing_rig.h"
#include "platform/services.h"
#include "platform/spooler.h"

namespace tessarine::testing {
namespace {

// Passes every call to the platform's own spooler; before the printer is closed, it waits for
// the job to reach the emulated printer.
class ClosingLateSpooler final : public platform::Spooler {
 public:
  ClosingLateSpooler(platform::Spooler& own, const std::vector<unsigned char>& bytes, int before)
      : own_(own), bytes_(bytes), before_(before) {}
  bool arrivedBeforeClose = false;

  BOOL EnumPrintersW(DWORD f, LPWSTR n, DWORD l, LPBYTE b, DWORD s, LPDWORD need,
                     LPDWORD ret) noexcept override {
    return own_.EnumPrintersW(f, n, l, b, s, need, ret);
  }
  BOOL EnumPrintersA(DWORD f, LPSTR n, DWORD l, LPBYTE b, DWORD s, LPDWORD need,
                     LPDWORD ret) noexcept override {
    return own_.EnumPrintersA(f, n, l, b, s, need, ret);
  }
  BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* d) noexcept override {
    return own_.OpenPrinterW(name, printer, d);
  }
  BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA* d) noexcept override {
    return own_.OpenPrinterA(name, printer, d);
  }
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE info) noexcept override {
    return own_.StartDocPrinterW(printer, level, info);
  }
  BOOL StartPagePrinter(HANDLE printer) noexcept override { return own_.StartPagePrinter(printer); }
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override {
    return own_.WritePrinter(printer, data, length, written);
  }
  BOOL EndPagePrinter(HANDLE printer) noexcept override { return own_.EndPagePrinter(printer); }
  BOOL EndDocPrinter(HANDLE printer) noexcept override { return own_.EndDocPrinter(printer); }
  BOOL ClosePrinter(HANDLE printer) noexcept override {
    std::vector<unsigned char> newest;
    arrivedBeforeClose = WaitForJobHolding("A", before_, bytes_, &newest, 30);
    return own_.ClosePrinter(printer);
  }

 private:
  platform::Spooler& own_;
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
