// The raw job as CUPS shows it, and the errors of the CUPS spooler.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../printing_rig.h"
#include "platform/spooler.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

TEST(CupsJob, ShowsInTheQueueTitledAndInTheRawFormat) {
  OwnPrinters p;
  const int before = ReceivedJobs("B");
  const SendResult sent = Send(p.printers, "B", {0x1B, 0x40});
  ASSERT_EQ(sent.success, 1) << "error " << sent.code;

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "B", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_GT(count, 0) << cupsLastErrorString();
  const cups_job_t* newest = &jobs[0];
  for (int i = 1; i < count; ++i)
    if (jobs[i].id > newest->id) newest = &jobs[i];
  EXPECT_STREQ(newest->title, "Tessarine Print Job");
  EXPECT_STREQ(newest->format, "application/vnd.cups-raw");
  cupsFreeJobs(count, jobs);
  // Printed before the test ends, so that no job of its own reaches the shared printer while a
  // later test counts that printer's jobs.
  std::vector<unsigned char> received;
  EXPECT_TRUE(WaitForJobHolding("B", before, {0x1B, 0x40}, &received));
}

TEST(CupsJob, UnknownNameGivesZeroAndSaysNoPrinterBearsIt) {
  OwnPrinters p;
  const SendResult refused = Send(p.printers, "NoSuchPrinter", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 1801u);  // ERROR_INVALID_PRINTER_NAME, as Windows gives
  EXPECT_EQ(refused.message, "The printer name is invalid: no printer of that name exists.");
}

// Run with CUPS_SERVER naming a socket where no scheduler listens, or one that never answers.
TEST(CupsJobWithoutScheduler, FailsWithTheServerUnavailableCode) {
  OwnPrinters p;
  const SendResult refused = Send(p.printers, "A", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 1722u);  // RPC_S_SERVER_UNAVAILABLE
  EXPECT_EQ(refused.message, "The print scheduler is unavailable: it did not answer.");
}

// The jobs that the scheduler has yet to finish, on every queue.
int ActiveJobs() {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
  cupsFreeJobs(count, jobs);
  return count;
}

// A queue stopped with cupsdisable for the length of a test: it takes jobs and keeps them. At
// the end its jobs are cancelled and it prints again.
class StoppedQueue {
 public:
  explicit StoppedQueue(std::string name) : name_(std::move(name)) {
    ok_ = std::system(("cupsdisable " + name_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~StoppedQueue() {
    std::system(("cancel -a " + name_ + " >/dev/null 2>&1").c_str());
    std::system(("cupsenable " + name_ + " >/dev/null 2>&1").c_str());
  }
  StoppedQueue(const StoppedQueue&) = delete;
  StoppedQueue& operator=(const StoppedQueue&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

// Run against a scheduler that keeps at most one job at a time (MaxJobs 1) and takes requests
// of at most 1 MiB (MaxRequestSize 1m).
TEST(CupsJobWithLimits, AJobOverTheSchedulersJobLimitIsRefusedAsAFullQueueAndLeavesNothing) {
  OwnPrinters p;
  {
    StoppedQueue stopped("A");
    ASSERT_TRUE(stopped.ok());
    ASSERT_EQ(Send(p.printers, "A", {0x41}).success, 1) << "the one job the scheduler keeps";
    ASSERT_EQ(ActiveJobs(), 1);

    const SendResult refused = Send(p.printers, "B", {0x42});
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(refused.code, 61u) << "ERROR_PRINTQ_FULL, not that the printer does not exist";
    EXPECT_EQ(refused.message,
              "The printer queue is full: the print scheduler takes no more jobs for now, or this user's print "
              "quota on the printer is used up.");
    EXPECT_EQ(ActiveJobs(), 1) << "the refused job is not left in the scheduler";
  }
  // Once the scheduler has room again, the same object prints.
  const int before = ReceivedJobs("B");
  const std::vector<unsigned char> bytes = {0x1B, 0x40, 0x43};
  const SendResult later = Send(p.printers, "B", bytes);
  ASSERT_EQ(later.success, 1) << later.code;
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("B", before, bytes, &newest));
}

// A job larger than the scheduler takes fails as too large. It is not left in the queue without
// its data, where it would wait for a document that never comes, and nothing of it is printed.
TEST(CupsJobWithLimits, AJobLargerThanTheSchedulerTakesLeavesNothing) {
  OwnPrinters p;
  const int before = ReceivedJobs("C");
  const SendResult refused = Send(p.printers, "C", PseudoRandomBytes(2 << 20));
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 223u) << "ERROR_FILE_TOO_LARGE: the scheduler answered, with a refusal";
  EXPECT_EQ(refused.message,
            "The file size exceeds the limit allowed and cannot be saved: the print scheduler takes no job "
            "this large.");
  EXPECT_EQ(ActiveJobs(), 0) << "the refused job is not left in the scheduler";

  // The same object prints a job that fits; it is the first that reaches the printer.
  const std::vector<unsigned char> bytes = {0x1B, 0x40, 0x44};
  const SendResult later = Send(p.printers, "C", bytes);
  ASSERT_EQ(later.success, 1) << later.code;
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("C", before, bytes, &newest));
  EXPECT_EQ(ReceivedJobs("C"), before + 1);
}


// The spooler's own calls with a document larger than the scheduler takes, whether its data
// breaks off during the write or is refused only at the end of the document: the document fails
// as too large, a write after the failure fails too (the data has a gap), and the scheduler keeps
// nothing of the job.
TEST(CupsJobWithLimits, ADocumentTooLargeFailsAsSuchWhereverTheSchedulerRefusesIt) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {{"twice the limit", 2u << 20}, {"a little over the limit", (1u << 20) + 1}};
  platform::Spooler& spooler = platform::spooler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE printer = nullptr;
    ASSERT_TRUE(spooler.OpenPrinterW(const_cast<LPWSTR>(OLESTR("C")), &printer, nullptr));
    DOC_INFO_1W info{const_cast<LPWSTR>(OLESTR("Too large")), nullptr, const_cast<LPWSTR>(OLESTR("RAW"))};
    ASSERT_NE(spooler.StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    std::vector<unsigned char> data = PseudoRandomBytes(c.size);
    DWORD written = 0;
    if (!spooler.WritePrinter(printer, data.data(), static_cast<DWORD>(data.size()), &written)) {
      EXPECT_EQ(platform::systemMessages().GetLastError(), 223u);
      char more[] = "after the gap";
      EXPECT_FALSE(spooler.WritePrinter(printer, more, sizeof more - 1, &written));
      EXPECT_EQ(platform::systemMessages().GetLastError(), 223u) << "the write's own code, not a later one";
      EXPECT_EQ(written, 0u);
    }
    EXPECT_FALSE(spooler.EndDocPrinter(printer));
    EXPECT_EQ(platform::systemMessages().GetLastError(), 223u);  // ERROR_FILE_TOO_LARGE
    EXPECT_TRUE(spooler.ClosePrinter(printer));
    EXPECT_EQ(ActiveJobs(), 0) << "the refused job is not left in the scheduler";
  }
}

}  // namespace
}  // namespace tessarine::testing
