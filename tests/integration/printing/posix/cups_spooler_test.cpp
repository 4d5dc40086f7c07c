// The CUPS form of the spooler's job calls, called directly: what it refuses, and what becomes
// of a job whose handle is closed before its document ends.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../printing_rig.h"
#include "platform/posix/thread_credentials.h"
#include "platform/spooler.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

platform::Spooler& spooler() { return platform::spooler(); }
DWORD LastError() { return platform::systemMessages().GetLastError(); }

struct RefusedName {
  const char* name;
  const OLECHAR* printer;
};

TEST(CupsSpooler, NamesNoQueueCanBearAreRefusedAsInvalidPrinterNames) {
  const RefusedName cases[] = {
      {"null", nullptr}, {"empty", OLESTR("")}, {"instance", OLESTR("A/copy")}, {"unknown", OLESTR("ZZ")}};
  for (const auto& c : cases) {
    HANDLE printer = nullptr;
    EXPECT_FALSE(spooler().OpenPrinterW(const_cast<LPWSTR>(c.printer), &printer, nullptr)) << c.name;
    EXPECT_EQ(LastError(), 1801u) << c.name;
    EXPECT_EQ(printer, nullptr) << c.name;
  }
}

TEST(CupsSpooler, HandlesThatWereNeverOpenedOrAreClosedAreInvalid) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
  ASSERT_TRUE(spooler().ClosePrinter(printer));
  int notOpened = 0;
  for (HANDLE handle : {printer, static_cast<HANDLE>(&notOpened)}) {
    EXPECT_FALSE(spooler().StartPagePrinter(handle));
    EXPECT_EQ(LastError(), 6u);  // ERROR_INVALID_HANDLE
    EXPECT_FALSE(spooler().ClosePrinter(handle));
    EXPECT_EQ(LastError(), 6u);
  }
}

TEST(CupsSpooler, OnlyTheRawDataTypeIsAccepted) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
  WCHAR name[] = OLESTR("Text job");
  WCHAR type[] = OLESTR("TEXT");
  DOC_INFO_1W info{name, nullptr, type};
  EXPECT_EQ(spooler().StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  EXPECT_EQ(LastError(), 1804u);  // ERROR_INVALID_DATATYPE
  EXPECT_FALSE(spooler().StartPagePrinter(printer));
  EXPECT_EQ(LastError(), 3003u);  // ERROR_SPL_NO_STARTDOC
  EXPECT_TRUE(spooler().ClosePrinter(printer));
}

// A queue that rejects jobs (cupsreject) for the length of a test.
class RejectingQueue {
 public:
  explicit RejectingQueue(std::string name) : name_(std::move(name)) {
    ok_ = std::system(("cupsreject " + name_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~RejectingQueue() { std::system(("cupsaccept " + name_ + " >/dev/null 2>&1").c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

TEST(CupsSpooler, AQueueThatRejectsJobsIsNotReady) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("C")), &printer, nullptr));
  {
    RejectingQueue rejecting("C");
    ASSERT_TRUE(rejecting.ok());
    WCHAR name[] = OLESTR("Refused job");
    WCHAR type[] = OLESTR("RAW");
    DOC_INFO_1W info{name, nullptr, type};
    EXPECT_EQ(spooler().StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    EXPECT_EQ(LastError(), 21u) << "ERROR_NOT_READY, not that the printer does not exist";
  }
  EXPECT_TRUE(spooler().ClosePrinter(printer));
}

TEST(CupsSpooler, DocumentLeftOpenAtCloseIsCancelled) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
  WCHAR name[] = OLESTR("Abandoned job");
  WCHAR type[] = OLESTR("raw");
  DOC_INFO_1W info{name, nullptr, type};
  const DWORD job = spooler().StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  DWORD written = 0;
  char data[] = "never printed";
  ASSERT_TRUE(spooler().WritePrinter(printer, data, sizeof data - 1, &written));
  EXPECT_EQ(written, sizeof data - 1);
  EXPECT_TRUE(spooler().ClosePrinter(printer));

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "A", 0, CUPS_WHICHJOBS_ALL);
  const cups_job_t* found = nullptr;
  for (int i = 0; i < count; ++i)
    if (jobs[i].id == static_cast<int>(job)) found = &jobs[i];
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->state, IPP_JSTATE_CANCELED);
  EXPECT_STREQ(found->title, "Abandoned job");
  cupsFreeJobs(count, jobs);

  // Nothing of the abandoned document reaches the printer, even a while later.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ReceivedFolder("A"), ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received.find(data), std::string::npos) << entry.path();
  }
}

// A thread that acts as another user (after a logon) prints as that user, as a job sent while
// impersonating is the impersonated user's on Windows: the job is theirs, and the queue's
// choice of who may print applies to them.
TEST(CupsSpooler, AJobOfAThreadThatActsAsAnotherUserIsThatUsersJob) {
  platform::posix::UserIdentity nobody;
  if (platform::posix::LookUpIdentity("nobody", &nobody) != ERROR_SUCCESS) GTEST_SKIP() << "no user nobody";
  const std::string ownUser = cupsUser();
  if (const DWORD code = platform::posix::TakeOnIdentity(nobody); code != ERROR_SUCCESS)
    GTEST_SKIP() << "this process may not change the identity of its threads (" << code << ")";
  struct Revert {
    ~Revert() { platform::posix::ReturnToOwnIdentity(); }
  } revert;
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("C")), &printer, nullptr)) << LastError();
  WCHAR title[] = OLESTR("Printed as nobody");
  WCHAR type[] = OLESTR("RAW");
  DOC_INFO_1W info{title, nullptr, type};
  const DWORD job = spooler().StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(job, 0u) << LastError();
  DWORD written = 0;
  char data[] = "owned";
  if (job != 0) {
    EXPECT_TRUE(spooler().WritePrinter(printer, data, sizeof data - 1, &written));
    EXPECT_TRUE(spooler().EndDocPrinter(printer)) << LastError();
  }
  EXPECT_TRUE(spooler().ClosePrinter(printer));
  platform::posix::ReturnToOwnIdentity();
  EXPECT_EQ(cupsUser(), ownUser) << "the thread's own name for the scheduler is left as it was";
  ASSERT_NE(job, 0u);

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "C", 0, CUPS_WHICHJOBS_ALL);
  const cups_job_t* found = nullptr;
  for (int i = 0; i < count; ++i)
    if (jobs[i].id == static_cast<int>(job)) found = &jobs[i];
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->user, "nobody");
  EXPECT_STREQ(found->title, "Printed as nobody");
  cupsFreeJobs(count, jobs);
}

}  // namespace
}  // namespace tessarine::testing
