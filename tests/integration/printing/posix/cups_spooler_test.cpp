// The CUPS form of the spooler's job calls, called directly: what it refuses, and what becomes
// of a job whose handle is closed before its document ends.
#include <cups/cups.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "../printing_rig.h"
#include "core/utf8.h"
#include "platform/posix/thread_credentials.h"
#include "platform/spooler.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

platform::Spooler& spooler() { return platform::spooler(); }
DWORD LastError() { return platform::systemMessages().GetLastError(); }

// Starts a document of that title and data type on the open printer: its job, or 0.
DWORD StartDocument(HANDLE printer, const OLECHAR* title, const OLECHAR* type = OLESTR("RAW")) {
  DOC_INFO_1W info{const_cast<LPWSTR>(title), nullptr, const_cast<LPWSTR>(type)};
  return spooler().StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
}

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
  EXPECT_EQ(StartDocument(printer, OLESTR("Text job"), OLESTR("TEXT")), 0u);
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
    EXPECT_EQ(StartDocument(printer, OLESTR("Refused job")), 0u);
    EXPECT_EQ(LastError(), 21u) << "ERROR_NOT_READY, not that the printer does not exist";
  }
  EXPECT_TRUE(spooler().ClosePrinter(printer));
}

// A queue of the test's own, removed at its end if the test has not removed it.
class TemporaryQueue {
 public:
  explicit TemporaryQueue(std::string name) : name_(std::move(name)) {
    ok_ = std::system(("lpadmin -p '" + name_ + "' -E -v socket://127.0.0.1:9 >/dev/null 2>&1").c_str()) == 0;
  }
  ~TemporaryQueue() { Remove(); }
  TemporaryQueue(const TemporaryQueue&) = delete;
  TemporaryQueue& operator=(const TemporaryQueue&) = delete;
  bool ok() const { return ok_; }
  bool Remove() { return std::system(("lpadmin -x '" + name_ + "' >/dev/null 2>&1").c_str()) == 0; }

 private:
  std::string name_;
  bool ok_ = false;
};

// The queue's name from the last part of its address, as libcups gives it for a job (escaped).
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Names that must be escaped in the scheduler's addresses, or that are long or not ASCII: the job
// goes to the queue of that very name, and not to one that its escapes would decode to (P%41 is
// not PA).
TEST(CupsSpooler, AJobGoesToTheQueueOfItsNameAsWrittenWhateverItsCharacters) {
  const std::string longName(127, 'L');
  const std::string names[] = {"PA", "P%41", "P%q", "Caf\xC3\xA9", longName};
  std::vector<std::unique_ptr<TemporaryQueue>> queues;
  for (const auto& name : names) {
    queues.push_back(std::make_unique<TemporaryQueue>(name));
    ASSERT_TRUE(queues.back()->ok()) << name;
  }
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::u16string wide = core::Utf8ToUtf16(name);
    HANDLE printer = nullptr;
    ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(wide.c_str()), &printer, nullptr)) << LastError();
    const DWORD job = StartDocument(printer, OLESTR("Addressed job"));
    EXPECT_NE(job, 0u) << LastError();
    EXPECT_TRUE(spooler().ClosePrinter(printer));
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::string queue = "(no such job)";
    for (int i = 0; i < count; ++i)
      if (jobs[i].id == static_cast<int>(job)) queue = Unescaped(jobs[i].dest);
    cupsFreeJobs(count, jobs);
    EXPECT_EQ(queue, name);
  }
}

// A printer that is deleted while a handle to it is open: the name was valid when it was opened,
// so the calls that fail say that the printer has been deleted, as the Windows spooler does, and
// the scheduler keeps no job of it.
TEST(CupsSpooler, APrinterDeletedWhileItsHandleIsOpenFailsAsDeleted) {
  enum class DeletedBefore { kDocument, kEndOfDocument };
  struct Case {
    const char* name;
    DeletedBefore when;
  };
  const Case cases[] = {{"before the document starts", DeletedBefore::kDocument},
                        {"before the document ends", DeletedBefore::kEndOfDocument}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryQueue queue("Deleted");
    ASSERT_TRUE(queue.ok());
    HANDLE printer = nullptr;
    ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("Deleted")), &printer, nullptr)) << LastError();
    if (c.when == DeletedBefore::kDocument) {
      ASSERT_TRUE(queue.Remove());
    }
    const DWORD job = StartDocument(printer, OLESTR("On a deleted printer"));
    if (c.when == DeletedBefore::kDocument) {
      EXPECT_EQ(job, 0u);
      EXPECT_EQ(LastError(), 1905u);  // ERROR_PRINTER_DELETED
    } else {
      ASSERT_NE(job, 0u) << LastError();
      char data[] = "for a printer about to go";
      DWORD written = 0;
      EXPECT_TRUE(spooler().WritePrinter(printer, data, sizeof data - 1, &written));
      ASSERT_TRUE(queue.Remove());
      EXPECT_FALSE(spooler().EndDocPrinter(printer));
      EXPECT_EQ(LastError(), 1905u);  // ERROR_PRINTER_DELETED
    }
    EXPECT_TRUE(spooler().ClosePrinter(printer));
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    for (int i = 0; i < count; ++i) EXPECT_STRNE(jobs[i].dest, "Deleted") << jobs[i].id;
    cupsFreeJobs(count, jobs);
  }
}

// A document started while one is open on the handle is refused, and the open one goes on: it
// ends and prints as written, and the scheduler has no job of the refused start.
TEST(CupsSpooler, ASecondDocumentWhileOneIsOpenIsRefusedAndTheOpenOnePrints) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
  const int before = ReceivedJobs("A");
  ASSERT_NE(StartDocument(printer, OLESTR("Open document")), 0u) << LastError();
  char data[] = "the open document's data";
  DWORD written = 0;
  ASSERT_TRUE(spooler().WritePrinter(printer, data, sizeof data - 1, &written));
  EXPECT_EQ(StartDocument(printer, OLESTR("Refused document")), 0u);
  EXPECT_EQ(LastError(), 87u);  // ERROR_INVALID_PARAMETER
  EXPECT_TRUE(spooler().EndDocPrinter(printer)) << LastError();
  EXPECT_TRUE(spooler().ClosePrinter(printer));
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("A", before, std::vector<unsigned char>(data, data + sizeof data - 1), &newest));
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "A", 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i) EXPECT_STRNE(jobs[i].title, "Refused document") << jobs[i].id;
  cupsFreeJobs(count, jobs);
}

// Nothing of the job whose data was `data` has reached the printer, even a while later.
void ExpectNeverPrinted(const std::string& printer, const std::string& data) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ReceivedFolder(printer), ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received.find(data), std::string::npos) << entry.path();
  }
}

TEST(CupsSpooler, DocumentLeftOpenAtCloseIsCancelled) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
  const DWORD job = StartDocument(printer, OLESTR("Abandoned job"), OLESTR("raw"));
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
  ExpectNeverPrinted("A", data);
}

// A job that someone cancels in the queue (with `cancel`, or from the print dialog of the desktop)
// while its data is still being sent has not been printed: the end of the document says so, as
// the Windows spooler fails a job deleted while it is written. A job that an administrator
// cancels and purges (`cancel -x`) is gone from the scheduler altogether; its printer is still
// there, so the end says that the job was cancelled, not that the printer was deleted.
TEST(CupsSpooler, AJobCancelledInTheQueueBeforeItsDocumentEndsIsNotReportedAsPrinted) {
  struct Case {
    const char* name;
    int purge;
  };
  const Case cases[] = {{"cancelled", 0}, {"cancelled and purged", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE printer = nullptr;
    ASSERT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("A")), &printer, nullptr));
    const DWORD job = StartDocument(printer, OLESTR("Cancelled in the queue"));
    ASSERT_NE(job, 0u) << LastError();
    ASSERT_TRUE(spooler().StartPagePrinter(printer));
    char data[] = "cancelled before the end of its document";
    DWORD written = 0;
    ASSERT_TRUE(spooler().WritePrinter(printer, data, sizeof data - 1, &written));
    ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "A", static_cast<int>(job), c.purge), IPP_STATUS_OK)
        << cupsLastErrorString();
    EXPECT_TRUE(spooler().EndPagePrinter(printer));
    EXPECT_FALSE(spooler().EndDocPrinter(printer));
    EXPECT_EQ(LastError(), 63u);  // ERROR_PRINT_CANCELLED
    EXPECT_TRUE(spooler().ClosePrinter(printer));
    ExpectNeverPrinted("A", data);
  }
}

// The user the scheduler gives a job that this thread sends while it acts as `identity`
// (empty when the thread may not change identity).
std::string JobUserWhileActingAs(const platform::posix::UserIdentity& identity, std::string* problem) {
  const std::string ownUser = cupsUser();
  if (const DWORD code = platform::posix::TakeOnIdentity(identity); code != ERROR_SUCCESS) {
    *problem = "this process may not change the identity of its threads (" + std::to_string(code) + ")";
    return {};
  }
  struct Revert {
    ~Revert() { platform::posix::ReturnToOwnIdentity(); }
  } revert;
  HANDLE printer = nullptr;
  EXPECT_TRUE(spooler().OpenPrinterW(const_cast<LPWSTR>(OLESTR("C")), &printer, nullptr)) << LastError();
  const DWORD job = StartDocument(printer, OLESTR("Printed as another user"));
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
  if (job == 0) return {};

  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "C", 0, CUPS_WHICHJOBS_ALL);
  std::string user = "(no such job)";
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id == static_cast<int>(job)) {
      user = jobs[i].user;
      EXPECT_STREQ(jobs[i].title, "Printed as another user");
    }
  }
  cupsFreeJobs(count, jobs);
  return user;
}

// A second account with the ids of nobody, made for the test and removed after it. Its name and
// comment are those of the logon tests' throw-away users, whose next run removes it when a run
// killed meanwhile could not.
class AliasOfNobody {
 public:
  explicit AliasOfNobody(const platform::posix::UserIdentity& nobody)
      : name_("tsrtestalias" + std::to_string(getpid())) {
    const std::string add = "/usr/sbin/useradd -o -u " + std::to_string(nobody.uid) + " -g " +
                            std::to_string(nobody.gid) + " -M -N -d /nonexistent -s /usr/sbin/nologin -c " +
                            "'Tessarine logon test, process " + std::to_string(getpid()) + "' " + name_ +
                            " >/dev/null 2>&1";
    made_ = std::system(add.c_str()) == 0;
  }
  ~AliasOfNobody() {
    if (made_) std::system(("/usr/sbin/userdel " + name_ + " >/dev/null 2>&1").c_str());
  }
  AliasOfNobody(const AliasOfNobody&) = delete;
  AliasOfNobody& operator=(const AliasOfNobody&) = delete;
  bool made() const { return made_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool made_ = false;
};

// A thread that acts as another user (after a logon) prints as that user, as a job sent while
// impersonating is the impersonated user's on Windows: the job is theirs, and the queue's
// choice of who may print applies to them. The user is the account logged on, also when
// another account has the same id.
TEST(CupsSpooler, AJobOfAThreadThatActsAsAnotherUserIsThatUsersJob) {
  platform::posix::UserIdentity nobody;
  if (platform::posix::LookUpIdentity("nobody", &nobody) != ERROR_SUCCESS) GTEST_SKIP() << "no user nobody";
  std::string problem;
  {
    SCOPED_TRACE("nobody");
    const std::string user = JobUserWhileActingAs(nobody, &problem);
    if (!problem.empty()) GTEST_SKIP() << problem;
    EXPECT_EQ(user, "nobody");
  }
  const AliasOfNobody alias(nobody);
  if (!alias.made()) GTEST_SKIP() << "no second account could be made";
  platform::posix::UserIdentity aliased;
  ASSERT_EQ(platform::posix::LookUpIdentity(alias.name().c_str(), &aliased),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(aliased.uid, nobody.uid);
  SCOPED_TRACE("an account with nobody's ids");
  EXPECT_EQ(JobUserWhileActingAs(aliased, &problem), alias.name());
}

}  // namespace
}  // namespace tessarine::testing
