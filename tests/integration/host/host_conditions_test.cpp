// The component in processes that it does not control: hosts with their own signal
// dispositions and handlers, closed standard descriptors, low descriptor limits, forks and small
// thread stacks. Each case sets the host's condition up in a child process of its own, so that
// what it does to the process stays there, and then makes the calls a script would make against
// the real parts: a private scheduler (CUPS_SERVER, and TESSARINE_LIMITS_SERVER for one that
// refuses requests above 1 MiB), the real PAM with a throw-away user, the real registry store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../printing/printing_rig.h"
#include "../throwaway_user.h"
#include "objects/security.h"
#include "platform/posix/thread_credentials.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace tessarine {
namespace {

using testing::OwnPrinters;
using testing::ThrowawayUser;

// Runs `body` in a child process and gives back what it returned: empty when everything went
// right, else what went wrong. A child that dies or hangs says so.
std::string InChild(const std::function<std::string()>& body, int seconds = 120) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  // Above the standard descriptors, which a case may close.
  const int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 200), writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 201);
  ::close(ends[0]);
  ::close(ends[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(readEnd);
    std::string outcome;
    try {
      outcome = body();
    } catch (...) {
      outcome = "exception";
    }
    if (outcome.empty()) outcome = "ok";
    [[maybe_unused]] auto ignored = ::write(writeEnd, outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(writeEnd);
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pollfd wait{readEnd, POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      ::kill(child, SIGKILL);
      said = "hung; it had said: " + said;
      break;
    }
    if (::poll(&wait, 1, left) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(readEnd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " " + said;
  return said == "ok" ? std::string() : said;
}

std::string GetList(CPrinters& printers) {
  platform::UniqueBstr list;
  if (printers.GetList(0, list.put()) != S_OK) return "GetList failed";
  return testing::Ascii(list.get());
}

std::string Describe(const char* what, const testing::SendResult& sent) {
  return std::string(what) + ": success " + std::to_string(sent.success) + ", code " + std::to_string(sent.code) +
         " (" + sent.message + ")";
}

// A timer signal every millisecond, whose handler is installed without SA_RESTART: slow system
// calls of every thread that it lands on end early with EINTR.
volatile sig_atomic_t ticks = 0;
void CountTick(int) { ticks = ticks + 1; }
void StartTicking() {
  struct sigaction action {};
  action.sa_handler = CountTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGALRM, &action, nullptr);
  itimerval every{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &every, nullptr);
}

class HostConditions : public ::testing::Test {
 protected:
  static std::string LimitsServer() {
    const char* server = std::getenv("TESSARINE_LIMITS_SERVER");
    return server != nullptr ? server : "";
  }
};

TEST_F(HostConditions, ASchedulerThatClosesDuringTheDataDoesNotKillAHostWithDefaultSigpipe) {
  if (LimitsServer().empty()) GTEST_SKIP() << "no scheduler with a request limit";
  EXPECT_EQ(InChild([] {
              ::setenv("CUPS_SERVER", LimitsServer().c_str(), 1);
              ::signal(SIGPIPE, SIG_DFL);
              OwnPrinters own;
              if (GetList(own.printers).find("L") == std::string::npos) return std::string("no printer L");
              ::signal(SIGPIPE, SIG_DFL);  // as a host that sets its dispositions after loading
              const auto sent = testing::Send(own.printers, "L", testing::PseudoRandomBytes(3 << 20));
              if (sent.success != 0 || sent.code != ERROR_FILE_TOO_LARGE) return Describe("send", sent);
              return std::string();
            }),
            "");
}

TEST_F(HostConditions, ATimerSignalWithoutRestartDoesNotBreakTheCalls) {
  EXPECT_EQ(InChild([] {
              OwnPrinters own;
              StartTicking();
              for (int i = 0; i < 20; ++i) {
                const std::string list = GetList(own.printers);
                if (list.find("H") == std::string::npos) return "list " + std::to_string(i) + ": " + list;
              }
              const auto bytes = testing::PseudoRandomBytes(1 << 20);
              const int before = testing::ReceivedJobs("H");
              const auto sent = testing::Send(own.printers, "H", bytes);
              if (sent.success != 1) return Describe("send", sent);
              std::vector<unsigned char> newest;
              if (!testing::WaitForJobHolding("H", before, bytes, &newest)) return std::string("job not as sent");
              if (ticks < 10) return std::string("the timer did not tick");
              return std::string();
            }),
            "");
}

}  // namespace
}  // namespace tessarine
