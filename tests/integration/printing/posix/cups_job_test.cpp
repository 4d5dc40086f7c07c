// The raw job as CUPS shows it, and the errors of the CUPS spooler.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "../printing_rig.h"

namespace tessarine::testing {
namespace {

TEST(CupsJob, ShowsInTheQueueTitledAndInTheRawFormat) {
  OwnPrinters p;
  platform::UniqueBstr name = Text("B");
  platform::UniqueBstr hex = Text("1B40");
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  ASSERT_EQ(success, 1) << "error " << p.printers.lastError();

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "B", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_GT(count, 0) << cupsLastErrorString();
  const cups_job_t* newest = &jobs[0];
  for (int i = 1; i < count; ++i)
    if (jobs[i].id > newest->id) newest = &jobs[i];
  EXPECT_STREQ(newest->title, "Tessarine Print Job");
  EXPECT_STREQ(newest->format, "application/vnd.cups-raw");
  cupsFreeJobs(count, jobs);
}

TEST(CupsJob, UnknownNameGivesZeroAndSaysNoPrinterBearsIt) {
  OwnPrinters p;
  platform::UniqueBstr name = Text("NoSuchPrinter");
  platform::UniqueBstr hex = Text("41");
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(p.printers.lastError(), 1801u);  // ERROR_INVALID_PRINTER_NAME, as Windows gives
  platform::UniqueBstr message;
  ASSERT_EQ(p.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(Ascii(message.get()), "The printer name is invalid: no printer of that name exists.");
}

// Run with CUPS_SERVER naming a socket where no scheduler listens, or one that never answers.
TEST(CupsJobWithoutScheduler, FailsWithTheServerUnavailableCode) {
  OwnPrinters p;
  platform::UniqueBstr name = Text("A");
  platform::UniqueBstr hex = Text("41");
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(p.printers.lastError(), 1722u);  // RPC_S_SERVER_UNAVAILABLE
  platform::UniqueBstr message;
  ASSERT_EQ(p.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(Ascii(message.get()), "The print scheduler is unavailable: it did not answer.");
}

}  // namespace
}  // namespace tessarine::testing
