// One Printers object kept for the whole run, as a page or a program keeps it for hours, while
// the scheduler under it stops and starts again, freezes, loses its printer's device, and has
// its queues and its default changed. Each call sees the scheduler as it is at that call: one
// made while the scheduler is away fails at once with a reason a user can act on, and the next
// call after it is back works, with nothing of the earlier failure left over. (The code that a
// successful call saves is not looked at: it is whatever an earlier step on the thread left.)
// Run against a scheduler of these tests' own with the emulated printers P and Q (Q the
// default), which the tests stop, freeze and start again; the scheduler keeps its queues and
// its socket across a restart.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../printing_rig.h"
#include "platform/spooler.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

std::string RigDir() {
  const char* dir = std::getenv("TESSARINE_CUPS_RIG_DIR");
  return dir != nullptr ? dir : "";
}

bool Admin(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

pid_t PidIn(const std::string& file) {
  std::ifstream in(RigDir() + "/" + file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

bool SchedulerAnswers() { return Admin("lpstat -r | grep -q 'is running'"); }

// Waits up to 30 seconds for the condition.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Stops the rig's scheduler and waits until it is gone (its socket with it).
bool StopScheduler() {
  const pid_t pid = PidIn("cupsd.pid");
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return false;
  return WaitFor([pid] { return kill(pid, 0) != 0; });
}

// Starts the rig's scheduler again from its own configuration, on the same socket and with the
// queues it had, and waits until it answers. The rig's stop then stops this one.
bool StartScheduler() {
  const std::string dir = RigDir();
  const std::string start = "setsid cupsd -f -c '" + dir + "/cupsd.conf' -s '" + dir + "/cups-files.conf' </dev/null >>'" +
                            dir + "/log/cupsd.out' 2>&1 & echo $! >'" + dir + "/cupsd.pid'";
  return std::system(start.c_str()) == 0 && WaitFor(SchedulerAnswers);
}

// Freezes a process of the rig (SIGSTOP) and lets it go on again at the end of the scope.
class Frozen {
 public:
  explicit Frozen(const std::string& pidFile) : pid_(PidIn(pidFile)) { ok_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
  ~Frozen() { Thaw(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  bool ok() const { return ok_; }
  void Thaw() {
    if (ok_) kill(pid_, SIGCONT);
    ok_ = false;
  }

 private:
  pid_t pid_;
  bool ok_ = false;
};

std::string List(CPrinters& printers, DWORD* code = nullptr) {
  BSTR list = nullptr;
  EXPECT_EQ(printers.GetList(1, &list), S_OK);
  const std::string text = Ascii(list);
  platform::automation().SysFreeString(list);
  if (code != nullptr) *code = printers.lastError();
  return text;
}

std::string ErrorText(CPrinters& printers) {
  platform::UniqueBstr message;
  EXPECT_EQ(printers.GetErrorString(message.put()), S_OK);
  return Ascii(message.get());
}

constexpr DWORD kServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
const char kUnavailableText[] = "The print scheduler is unavailable: it did not answer.";

class CupsSchedulerChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { printers_ = new OwnPrinters; }
  static void TearDownTestSuite() {
    delete printers_;
    printers_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(SchedulerAnswers()) << "an earlier test left the scheduler stopped"; }
  void TearDown() override {
    // Whatever a failing test left, the next one finds the scheduler running with P and Q.
    if (!SchedulerAnswers()) StartScheduler();
    Admin("cupsenable P");
    Admin("lpadmin -d Q");
  }
  CPrinters& printers() { return printers_->printers; }
  // Sends `bytes` to `queue` as one job, which must be sent and reach P's device whole.
  void ExpectPrintedWhole(const std::string& queue, const std::vector<unsigned char>& bytes) {
    const int before = ReceivedJobs("P");
    const SendResult sent = Send(printers(), queue, bytes);
    EXPECT_EQ(sent.success, 1) << sent.message;
    std::vector<unsigned char> newest;
    EXPECT_TRUE(WaitForJobHolding("P", before, bytes, &newest));
  }

  static OwnPrinters* printers_;
};

OwnPrinters* CupsSchedulerChanges::printers_ = nullptr;

TEST_F(CupsSchedulerChanges, CallsWhileTheSchedulerIsStoppedFailAndWorkAgainOnceItIsBack) {
  ASSERT_EQ(List(printers()), "P\nQ\r\n");
  ASSERT_TRUE(StopScheduler());

  DWORD code = 0;
  EXPECT_EQ(List(printers(), &code), "");
  EXPECT_EQ(code, kServerUnavailable);
  EXPECT_EQ(ErrorText(printers()), kUnavailableText);
  const SendResult refused = Send(printers(), "P", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, kServerUnavailable);
  EXPECT_EQ(refused.message, kUnavailableText);

  ASSERT_TRUE(StartScheduler());
  EXPECT_EQ(List(printers()), "P\nQ\r\n");
  ExpectPrintedWhole("P", {0x1B, 0x40, 0x52});
}

// A scheduler that stops while a job's data is on its way: the job fails as the scheduler being
// unavailable, and the next job after the restart goes through whole.
TEST_F(CupsSchedulerChanges, ASchedulerThatStopsWhileTheDataIsSentFailsThatJobOnly) {
  platform::Spooler& spooler = platform::spooler();
  HANDLE printer = nullptr;
  ASSERT_TRUE(spooler.OpenPrinterW(const_cast<LPWSTR>(OLESTR("P")), &printer, nullptr));
  DOC_INFO_1W info{const_cast<LPWSTR>(OLESTR("Cut off")), nullptr, const_cast<LPWSTR>(OLESTR("RAW"))};
  ASSERT_NE(spooler.StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  std::vector<unsigned char> chunk(64 * 1024, 0x55);
  DWORD written = 0;
  ASSERT_TRUE(spooler.WritePrinter(printer, chunk.data(), static_cast<DWORD>(chunk.size()), &written));
  ASSERT_TRUE(StopScheduler());
  // The first writes may still land in the socket's buffer; one of them fails once the
  // scheduler's side is closed, and the document then fails to end.
  bool writeFailed = false;
  for (int i = 0; i < 64 && !writeFailed; ++i)
    writeFailed = !spooler.WritePrinter(printer, chunk.data(), static_cast<DWORD>(chunk.size()), &written);
  EXPECT_TRUE(writeFailed);
  EXPECT_FALSE(spooler.EndDocPrinter(printer));
  EXPECT_EQ(platform::systemMessages().GetLastError(), kServerUnavailable);
  EXPECT_TRUE(spooler.ClosePrinter(printer));

  ASSERT_TRUE(StartScheduler());
  ExpectPrintedWhole("P", {0x1B, 0x40, 0x43});
}

// A scheduler that is frozen when a call begins and goes on again a moment later (a machine
// that resumes, a scheduler busy with a long request): the calls wait for it and then succeed.
TEST_F(CupsSchedulerChanges, CallsThatBeginWhileTheSchedulerIsFrozenSucceedOnceItGoesOn) {
  const int before = ReceivedJobs("P");
  const std::vector<unsigned char> bytes = {0x1B, 0x40, 0x46};
  Frozen scheduler("cupsd.pid");
  ASSERT_TRUE(scheduler.ok());
  auto calls = std::async(std::launch::async, [&] {
    OwnPrinters own;
    const std::string list = List(own.printers);
    return std::make_pair(list, Send(own.printers, "P", bytes));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  scheduler.Thaw();
  const auto [list, sent] = calls.get();
  EXPECT_EQ(list, "P\nQ\r\n");
  EXPECT_EQ(sent.success, 1) << sent.message;
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("P", before, bytes, &newest));
}

// A device that has stalled (the printer takes the connection and reads nothing) while jobs
// are queued: each job is reported as sent, for the scheduler has it whole, and every one of
// them prints once the device goes on.
TEST_F(CupsSchedulerChanges, JobsQueuedWhileTheDeviceHasStalledAreSentAndPrintWhenItGoesOn) {
  const int before = ReceivedJobs("P");
  const std::vector<unsigned char> first = {0x1B, 0x40, 0x31}, second = {0x1B, 0x40, 0x32};
  {
    Frozen device("printers.pid");
    ASSERT_TRUE(device.ok());
    for (const auto& bytes : {first, second}) {
      const SendResult sent = Send(printers(), "P", bytes);
      EXPECT_EQ(sent.success, 1) << sent.message;
    }
  }
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("P", before, first, &newest));
  EXPECT_TRUE(WaitForJobHolding("P", before + 1, second, &newest));
}

// The queue deleted after the list showed it, then added again, and one renamed (deleted and
// added under another name): a job to a name that no queue bears fails as an invalid printer
// name, and the list and the jobs follow the queues as they are at each call.
TEST_F(CupsSchedulerChanges, JobsAndTheListFollowQueuesDeletedReAddedAndRenamed) {
  std::string device;
  {
    std::ifstream ports(RigDir() + "/ports");
    std::string name, port;
    while (ports >> name >> port)
      if (name == "P") device = "socket://127.0.0.1:" + port;
  }
  ASSERT_FALSE(device.empty());
  ASSERT_EQ(List(printers()), "P\nQ\r\n");

  ASSERT_TRUE(Admin("lpadmin -x P"));
  const SendResult refused = Send(printers(), "P", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 1801u);  // ERROR_INVALID_PRINTER_NAME
  EXPECT_EQ(refused.message, "The printer name is invalid: no printer of that name exists.");
  EXPECT_EQ(List(printers()), "Q\r\n");

  ASSERT_TRUE(Admin("lpadmin -p Renamed -E -v " + device));
  EXPECT_EQ(List(printers()), "Q\r\nRenamed\n");
  ExpectPrintedWhole("Renamed", {0x1B, 0x40, 0x4E});

  ASSERT_TRUE(Admin("lpadmin -x Renamed"));
  ASSERT_TRUE(Admin("lpadmin -p P -E -v " + device));
  EXPECT_EQ(List(printers()), "P\nQ\r\n");
  ExpectPrintedWhole("P", {0x1B, 0x40, 0x50});
}

// The default changed between two lists, by the administrator (lpadmin -d) and by the user's
// own choice (the Default line of ~/.cups/lpoptions, which comes first): each list marks the
// default of that moment.
TEST_F(CupsSchedulerChanges, EachListMarksTheDefaultOfThatMoment) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::filesystem::path lpoptions = std::filesystem::path(home) / ".cups" / "lpoptions";
  std::filesystem::remove(lpoptions);  // the test's HOME is its own: what a run killed here left
  ASSERT_EQ(List(printers()), "P\nQ\r\n");
  ASSERT_TRUE(Admin("lpadmin -d P"));
  EXPECT_EQ(List(printers()), "P\r\nQ\n");

  std::filesystem::create_directories(lpoptions.parent_path());
  std::ofstream(lpoptions) << "Default Q\n";
  EXPECT_EQ(List(printers()), "P\nQ\r\n");
  std::filesystem::remove(lpoptions);
  EXPECT_EQ(List(printers()), "P\r\nQ\n");

  ASSERT_TRUE(Admin("lpadmin -d Q"));
  EXPECT_EQ(List(printers()), "P\nQ\r\n");
}

}  // namespace
}  // namespace tessarine::testing
