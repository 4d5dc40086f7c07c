// Raw jobs to queues in the states and settings that administrators give them on real machines:
// stopped, holding jobs, closed to a user, with quotas, with an operation policy that refuses a
// step of the job, with a device that fails at once. The result tells what became of the job in
// the spooler (not whether it has printed yet), and a refusal leaves no job behind.
// Run against a scheduler of these tests' own, whose cupsd.conf has the policies
// "no-new-jobs" (Create-Job refused to every user but tsrnobodyprints) and "no-documents"
// (Send-Document refused likewise), with the emulated printer S, the default; each test adds
// the queues it needs on S's device and removes them.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../throwaway_user.h"
#include "../printing_rig.h"
#include "objects/security.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

bool Admin(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The device of the rig's emulated printer S.
std::string PrinterDevice() {
  const char* dir = std::getenv("TESSARINE_CUPS_RIG_DIR");
  std::ifstream ports(std::string(dir != nullptr ? dir : "") + "/ports");
  std::string name, port;
  while (ports >> name >> port)
    if (name == "S") return "socket://127.0.0.1:" + port;
  return {};
}

// A queue of the test's own, made with the lpadmin options given and removed with its jobs at
// the end of the test.
class OwnQueue {
 public:
  OwnQueue(std::string name, const std::string& options, std::string device = PrinterDevice())
      : name_(std::move(name)) {
    ok_ = !device.empty() && Admin("lpadmin -p " + name_ + " -E -v '" + device + "' " + options);
  }
  ~OwnQueue() {
    Admin("cancel -a -x " + name_);
    Admin("lpadmin -x " + name_);
  }
  OwnQueue(const OwnQueue&) = delete;
  OwnQueue& operator=(const OwnQueue&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

struct QueueJob {
  int id = 0;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// The queue's jobs, finished ones too, oldest first.
std::vector<QueueJob> Jobs(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<QueueJob> out;
  for (int i = 0; i < count; ++i) out.push_back({jobs[i].id, jobs[i].state});
  cupsFreeJobs(count, jobs);
  std::sort(out.begin(), out.end(), [](const QueueJob& a, const QueueJob& b) { return a.id < b.id; });
  return out;
}

// Waits up to 30 seconds for the queue's newest job to reach one of the states; its state then.
ipp_jstate_t WaitForNewestJob(const std::string& queue, std::vector<ipp_jstate_t> states) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::vector<QueueJob> jobs = Jobs(queue);
    const ipp_jstate_t state = jobs.empty() ? IPP_JSTATE_PENDING : jobs.back().state;
    for (ipp_jstate_t s : states)
      if (!jobs.empty() && state == s) return state;
    if (std::chrono::steady_clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

const char kAccessDenied[] = "Access is denied.";

class CupsQueueStates : public ::testing::Test {
 protected:
  OwnPrinters p;
};

// A stopped queue (cupsdisable) takes the job whole and keeps it: the job is sent, and prints
// once the queue is started again.
TEST_F(CupsQueueStates, AStoppedQueueTakesTheWholeJobAndPrintsItWhenStarted) {
  OwnQueue queue("Stopped", "");
  ASSERT_TRUE(queue.ok());
  ASSERT_TRUE(Admin("cupsdisable Stopped"));
  const int before = ReceivedJobs("S");
  const std::vector<unsigned char> bytes = {0x1B, 0x40, 0x53};
  // A success saves whatever code the thread's calls left last, earlier tests' calls too: cleared
  // first, the code shows that the send to a stopped queue left none of its own.
  platform::systemMessages().SetLastError(0);
  const SendResult sent = Send(p.printers, "Stopped", bytes);
  EXPECT_EQ(sent.success, 1) << sent.message;
  EXPECT_EQ(sent.code, 0u);
  const std::vector<QueueJob> jobs = Jobs("Stopped");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_PENDING);

  ASSERT_TRUE(Admin("cupsenable Stopped"));
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("S", before, bytes, &newest));
}

// A queue whose jobs are held until released (job-hold-until-default=indefinite) takes the job
// whole; it waits, held, and prints when released.
TEST_F(CupsQueueStates, AQueueThatHoldsItsJobsTakesTheWholeJobAndPrintsItWhenReleased) {
  OwnQueue queue("Holding", "-o job-hold-until-default=indefinite");
  ASSERT_TRUE(queue.ok());
  const int before = ReceivedJobs("S");
  const std::vector<unsigned char> bytes = {0x1B, 0x40, 0x48};
  const SendResult sent = Send(p.printers, "Holding", bytes);
  EXPECT_EQ(sent.success, 1) << sent.message;
  const std::vector<QueueJob> jobs = Jobs("Holding");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_HELD);

  ASSERT_TRUE(Admin("lp -i Holding-" + std::to_string(jobs[0].id) + " -H resume"));
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("S", before, bytes, &newest));
}

// A user whom the queue does not let print there (lpadmin -u deny:USER) is told that access
// is denied, and the scheduler keeps no job; other users still print there.
TEST_F(CupsQueueStates, AUserWhoMayNotPrintThereIsDeniedAndLeavesNoJob) {
  OwnQueue queue("Closed", std::string("-u deny:") + cupsUser());
  ASSERT_TRUE(queue.ok());
  const SendResult refused = Send(p.printers, "Closed", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 5u);  // ERROR_ACCESS_DENIED
  EXPECT_EQ(refused.message, kAccessDenied);
  EXPECT_TRUE(Jobs("Closed").empty()) << "the refused job is not left in the scheduler";
}

// The same for a thread that acts as a logged-on user whom the queue does not let print, while
// the process's own user may: the thread's job is refused as that user's, and is not sent as the
// process's; after the logoff the thread prints there again. The other way round, a queue open
// to the logged-on user alone takes the thread's job.
TEST_F(CupsQueueStates, AThreadActingAsAUserWhoMayNotPrintThereIsDenied) {
  std::string problem;
  const std::unique_ptr<ThrowawayUser> user = ThrowawayUser::Create(&problem);
  if (!user) GTEST_SKIP() << problem;
  std::string name;
  for (char16_t c : user->name()) name += static_cast<char>(c);
  CSecurity security;
  ASSERT_EQ(security.Construct(), S_OK);
  security.FinalConstruct();
  auto logon = [&] {
    platform::UniqueBstr u = Text(name.c_str());
    platform::UniqueBstr pw(platform::automation().SysAllocStringLen(
        reinterpret_cast<const OLECHAR*>(user->password().data()), static_cast<UINT>(user->password().size())));
    LONG success = -1;
    EXPECT_EQ(security.Logon(u.get(), nullptr, pw.get(), &success), S_OK);
    return success == 1;
  };
  auto logoff = [&] {
    LONG success = -1;
    security.Logoff(&success);
  };

  {
    OwnQueue closed("ClosedToOne", "-u deny:" + name);
    ASSERT_TRUE(closed.ok());
    ASSERT_TRUE(logon());
    const SendResult refused = Send(p.printers, "ClosedToOne", {0x41});
    logoff();
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(refused.code, 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(refused.message, kAccessDenied);
    EXPECT_TRUE(Jobs("ClosedToOne").empty()) << "the refused job is not left in the scheduler";
    EXPECT_EQ(Send(p.printers, "ClosedToOne", {0x42}).success, 1) << "the process's own user may print there";
  }
  {
    OwnQueue open("OpenToOne", "-u allow:" + name);
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(Send(p.printers, "OpenToOne", {0x43}).code, 5u) << "the process's own user may not print there";
    ASSERT_TRUE(logon());
    const SendResult sent = Send(p.printers, "OpenToOne", {0x44});
    logoff();
    EXPECT_EQ(sent.success, 1) << sent.message;
  }
}

// A quota of the queue (job-quota-period with job-k-limit or job-page-limit) that the user's
// jobs have used up refuses the next job: it is reported as a full queue whose text names the
// quota, so that the user knows why an empty queue takes no job, and no job is left behind.
TEST_F(CupsQueueStates, AJobOverTheUsersQuotaIsRefusedWithTheQuotaNamedAndLeavesNoJob) {
  struct Case {
    const char* name;
    const char* limit;
  };
  const Case cases[] = {{"kilobytes", "job-k-limit=1"}, {"pages", "job-page-limit=1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnQueue queue("Quota", std::string("-o job-quota-period=86400 -o ") + c.limit);
    ASSERT_TRUE(queue.ok());
    ASSERT_EQ(Send(p.printers, "Quota", {0x41}).success, 1) << "the first job is within the quota";
    // Its pages count once it has printed.
    ASSERT_EQ(WaitForNewestJob("Quota", {IPP_JSTATE_COMPLETED}), IPP_JSTATE_COMPLETED);

    const SendResult refused = Send(p.printers, "Quota", {0x42});
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(refused.code, 61u);  // ERROR_PRINTQ_FULL
    EXPECT_EQ(refused.message,
              "The printer queue is full: the print scheduler takes no more jobs for now, or this user's "
              "print quota on the printer is used up.");
    EXPECT_EQ(Jobs("Quota").size(), 1u) << "the refused job is not left in the scheduler";
  }
}

// An operation policy that refuses the user the creation of jobs, or the sending of their
// documents: access is denied, and no job is left that could wait or print.
TEST_F(CupsQueueStates, AnOperationPolicyThatRefusesAStepOfTheJobDeniesItAndLeavesNothing) {
  struct Case {
    const char* policy;
    std::size_t jobsMade;  // by the step before the refused one
  };
  for (const Case& c : {Case{"no-new-jobs", 0}, Case{"no-documents", 1}}) {
    SCOPED_TRACE(c.policy);
    OwnQueue queue("Policed", std::string("-o printer-op-policy=") + c.policy);
    ASSERT_TRUE(queue.ok());
    const SendResult refused = Send(p.printers, "Policed", {0x41});
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(refused.code, 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(refused.message, kAccessDenied);
    const std::vector<QueueJob> jobs = Jobs("Policed");
    EXPECT_EQ(jobs.size(), c.jobsMade);
    for (const QueueJob& job : jobs) EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << "job " << job.id;
  }
}

// A device that fails at once (a serial port that does not exist): the job is sent whole, and
// the queue's error policy decides what the scheduler then does with it, which the result does
// not tell (it reports the spooling). A job sent after the failure is taken as well.
TEST_F(CupsQueueStates, AJobForADeviceThatFailsIsSentAndTheQueuesErrorPolicyTakesOver) {
  struct Case {
    const char* policy;
    ipp_jstate_t after;   // what becomes of the job once the device has failed
    bool printerStopped;  // whether the queue stops
  };
  const Case cases[] = {{"stop-printer", IPP_JSTATE_PENDING, true},
                        {"abort-job", IPP_JSTATE_ABORTED, false},
                        {"retry-job", IPP_JSTATE_HELD, false}};  // held until it is tried again
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    OwnQueue queue("Failing", std::string("-o printer-error-policy=") + c.policy, "serial:/dev/tsr-no-such-port");
    ASSERT_TRUE(queue.ok());
    const SendResult sent = Send(p.printers, "Failing", {0x41});
    EXPECT_EQ(sent.success, 1) << sent.message;
    ASSERT_EQ(Jobs("Failing").size(), 1u);
    // The device has failed once the queue has stopped, or the job has been aborted or held
    // for its next try.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto failed = [] {
      const ipp_jstate_t state = Jobs("Failing").back().state;
      return state == IPP_JSTATE_HELD || state == IPP_JSTATE_ABORTED || Admin("lpstat -p Failing | grep -q disabled");
    };
    while (!failed() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(WaitForNewestJob("Failing", {c.after}), c.after);
    EXPECT_EQ(Admin("lpstat -p Failing | grep -q disabled"), c.printerStopped);

    const SendResult later = Send(p.printers, "Failing", {0x42});
    EXPECT_EQ(later.success, 1) << later.message;
    EXPECT_EQ(Jobs("Failing").size(), 2u);
  }
}

// Stopped queues, queues that reject jobs and queues closed to the user are listed all the same,
// and the default printer is marked whatever its state.
TEST_F(CupsQueueStates, QueuesInEveryStateAreListedAndTheDefaultIsMarked) {
  OwnQueue stopped("Stopped", "");
  OwnQueue rejecting("Rejecting", "");
  OwnQueue closed("Closed", std::string("-u deny:") + cupsUser());
  ASSERT_TRUE(stopped.ok() && rejecting.ok() && closed.ok());
  ASSERT_TRUE(Admin("cupsdisable Stopped") && Admin("cupsreject Rejecting") && Admin("cupsdisable S") &&
              Admin("cupsreject S"));
  BSTR list = nullptr;
  EXPECT_EQ(p.printers.GetList(1, &list), S_OK);
  platform::UniqueBstr owned(list);
  Admin("cupsaccept S");
  Admin("cupsenable S");
  EXPECT_EQ(Ascii(list), "Closed\nRejecting\nS\r\nStopped\n");
}

// Run against a scheduler that asks every user for a password (AuthType Basic, peer credentials
// not taken) to create a job or to list its queues, with the emulated printer S.
class CupsPasswordScheduler : public ::testing::Test {
 protected:
  void SetUp() override { cupsSetPasswordCB2(AskedForPassword, nullptr); }
  void TearDown() override { cupsSetPasswordCB2(nullptr, nullptr); }
  // The thread's own password callback in libcups, which stands for libcups' own, which asks on
  // the terminal and waits there.
  static const char* AskedForPassword(const char*, http_t*, const char*, const char*, void*) {
    ++asked_;
    return nullptr;
  }
  static inline int asked_ = 0;
  OwnPrinters p;
};

// Neither a job nor the printer list asks for a password, on a terminal or anywhere else:
// access is denied, and no job is left behind.
TEST_F(CupsPasswordScheduler, AJobIsDeniedWithoutAskingForAPassword) {
  const SendResult refused = Send(p.printers, "S", {0x41});
  EXPECT_EQ(refused.success, 0);
  EXPECT_EQ(refused.code, 5u) << "ERROR_ACCESS_DENIED, not that the printer does not exist";
  EXPECT_EQ(refused.message, kAccessDenied);
  EXPECT_EQ(asked_, 0) << "a password was asked for";
  EXPECT_TRUE(Jobs("S").empty()) << "the refused job is not left in the scheduler";
}

TEST_F(CupsPasswordScheduler, TheListIsEmptyAndDeniedWithoutAskingForAPassword) {
  BSTR list = nullptr;
  EXPECT_EQ(p.printers.GetList(1, &list), S_OK);
  platform::UniqueBstr owned(list);
  EXPECT_EQ(Ascii(list), "");
  platform::UniqueBstr message;
  EXPECT_EQ(p.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(Ascii(message.get()), kAccessDenied) << "not that the scheduler did not answer";
  EXPECT_EQ(asked_, 0) << "a password was asked for";
}

}  // namespace
}  // namespace tessarine::testing
