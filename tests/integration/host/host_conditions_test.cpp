// The component in processes that it does not control: hosts with their own signal
// dispositions and handlers, closed standard descriptors, low descriptor limits, forks and small
// thread stacks. Each case sets the host's condition up in a child process of its own, so that
// what it does to the process stays there, and then makes the calls a script would make against
// the real parts: a private scheduler (CUPS_SERVER, and TESSARINE_LIMITS_SERVER for one that
// refuses requests above 1 MiB), the real PAM with a throw-away user, the real registry store.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../printing/printing_rig.h"
#include "../throwaway_user.h"
#include "automation/interfaces.h"
#include "objects/security.h"
#include "platform/posix/thread_credentials.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace tessarine {
namespace {

using testing::OwnPrinters;
using testing::ThrowawayUser;

// A child process that runs a body and says what it returned.
struct Child {
  pid_t pid = -1;
  int said = -1;  // the read end of what it says
};

// Starts `body` in a child process, which says what it returned: empty when everything went
// right, else what went wrong.
Child StartChild(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  // Above the standard descriptors, which a case may close.
  const int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 200), writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 201);
  ::close(ends[0]);
  ::close(ends[1]);
  std::fflush(nullptr);  // nothing buffered is written twice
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
  if (child < 0) {
    ::close(readEnd);
    return {};
  }
  return {child, readEnd};
}

// What the child said; a child that dies or hangs (for `seconds`) says so.
std::string FinishChild(Child child, int seconds = 120) {
  if (child.pid < 0) return "could not start a child";
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pollfd wait{child.said, POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      ::kill(child.pid, SIGKILL);
      said = "hung; it had said: " + said;
      break;
    }
    if (::poll(&wait, 1, left) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(child.said, buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(child.said);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " " + said;
  if (said.empty()) return "exited with " + std::to_string(WEXITSTATUS(status)) + " before it said anything";
  return said == "ok" ? std::string() : said;
}

std::string InChild(const std::function<std::string()>& body, int seconds = 120) {
  return FinishChild(StartChild(body), seconds);
}

// The bytes of the printer's job of that number, read in one go (a job of many megabytes), once
// it has arrived; empty if it does not arrive within a minute.
std::vector<unsigned char> ReceivedJob(const std::string& printer, int number) {
  const auto file = testing::ReceivedFolder(printer) / ("job-" + std::to_string(number) + ".bin");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<unsigned char> bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return bytes;
  bytes.resize(size);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (!in) bytes.clear();
  return bytes;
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

// Removes a registry store file of a test's own, and the journal that a process killed in the
// middle of a write leaves beside it.
void RemoveStore(const std::string& store) {
  std::remove(store.c_str());
  std::remove((store + "-journal").c_str());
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

// A handler that reaps every child that ends, as hosts that start programs of their own have.
void ReapEveryChild(int) {
  const int saved = errno;
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// The dispositions of SIGCHLD that hosts set before they load the component.
enum class ChildSignal { Default, Ignored, Reaped };

void SetChildSignal(ChildSignal how) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = how == ChildSignal::Ignored ? SIG_IGN : how == ChildSignal::Reaped ? ReapEveryChild : SIG_DFL;
  action.sa_flags = how == ChildSignal::Reaped ? SA_RESTART : 0;
  ::sigaction(SIGCHLD, &action, nullptr);
}

platform::UniqueBstr Bstr(const std::u16string& text) {
  return platform::UniqueBstr(platform::automation().SysAllocString(text.c_str()));
}

// Logs the throw-away user on and off `times` times, as the process's own user (root) or, in
// a process that has become the user itself, as that user (whose check PAM makes through its
// password helper, a child process). Empty when every logon and logoff succeeded.
std::string LogonsAs(const ThrowawayUser& user, bool becomeTheUser, int times) {
  if (becomeTheUser) {
    platform::posix::UserIdentity identity;
    const std::string name(user.name().begin(), user.name().end());
    if (platform::posix::LookUpIdentity(name.c_str(), &identity) != ERROR_SUCCESS) return "no identity";
    if (::setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
        ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
        ::setresuid(identity.uid, identity.uid, identity.uid) != 0)
      return "could not become the user";
  }
  CSecurity security;
  if (security.Construct() != S_OK) return "no Security object";
  security.FinalConstruct();
  const platform::UniqueBstr name = Bstr(user.name()), password = Bstr(user.password());
  for (int i = 0; i < times; ++i) {
    LONG success = -1;
    if (security.Logon(name.get(), nullptr, password.get(), &success) != S_OK || success != 1)
      return "logon " + std::to_string(i) + " failed with code " + std::to_string(security.lastError());
    if (security.Logoff(&success) != S_OK || success != 1) return "logoff " + std::to_string(i) + " failed";
  }
  return {};
}

class HostConditions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    problem_ = new std::string;
    if (::geteuid() == 0) user_ = ThrowawayUser::Create(problem_).release();
    else *problem_ = "needs root";
  }
  static void TearDownTestSuite() {
    delete user_;
    user_ = nullptr;
    delete problem_;
    problem_ = nullptr;
  }

  static std::string LimitsServer() {
    const char* server = std::getenv("TESSARINE_LIMITS_SERVER");
    return server != nullptr ? server : "";
  }

  static ThrowawayUser* user_;
  static std::string* problem_;
};

ThrowawayUser* HostConditions::user_ = nullptr;
std::string* HostConditions::problem_ = nullptr;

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

TEST_F(HostConditions, ATimerSignalWithoutRestartLeavesListsAndJobsWhole) {
  EXPECT_EQ(InChild([] {
              OwnPrinters own;
              StartTicking();
              for (int i = 0; i < 20; ++i) {
                const std::string list = GetList(own.printers);
                if (list.find("H") == std::string::npos) return "list " + std::to_string(i) + ": " + list;
              }
              // 50 MB in writes of 1 MiB, through the spooler as the printing methods write.
              const auto bytes = testing::PseudoRandomBytes(50u << 20);
              const int before = testing::ReceivedJobs("H");
              platform::Spooler& spooler = platform::spooler();
              HANDLE printer = nullptr;
              if (!spooler.OpenPrinterW(const_cast<LPWSTR>(OLESTR("H")), &printer, nullptr)) return std::string("open");
              DOC_INFO_1W info{const_cast<LPWSTR>(OLESTR("ticks")), nullptr, const_cast<LPWSTR>(OLESTR("RAW"))};
              if (spooler.StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) return std::string("start");
              for (std::size_t at = 0; at < bytes.size(); at += 1u << 20) {
                DWORD written = 0;
                if (!spooler.WritePrinter(printer, const_cast<unsigned char*>(bytes.data() + at), 1u << 20, &written) ||
                    written != 1u << 20)
                  return "write at " + std::to_string(at);
              }
              if (!spooler.EndDocPrinter(printer)) return std::string("end");
              spooler.ClosePrinter(printer);
              if (ReceivedJob("H", before + 1) != bytes) return std::string("job not as sent");
              if (ticks < 10) return std::string("the timer did not tick");
              return std::string();
            }),
            "");
}

TEST_F(HostConditions, ATimerSignalWithoutRestartLeavesTheRegistryStoreWhole) {
  const std::string store = ::testing::TempDir() + "host-conditions-" + std::to_string(::getpid()) + ".db";
  EXPECT_EQ(InChild([&] {
              ::setenv("TESSARINE_REGISTRY", store.c_str(), 1);
              StartTicking();
              platform::Registry& registry = platform::registry();
              for (int i = 0; i < 50; ++i) {
                const std::u16string name = u"Tessarine.Host\\Class" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                            std::u16string(1, char16_t(u'0' + i / 26));
                HKEY key = nullptr;
                if (registry.RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr) != ERROR_SUCCESS)
                  return "create " + std::to_string(i);
                const std::u16string value = u"value " + name;
                if (registry.RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * 2)) != ERROR_SUCCESS)
                  return "set " + std::to_string(i);
                char16_t read[128] = {};
                DWORD size = sizeof read, type = 0;
                if (registry.RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(read), &size) !=
                        ERROR_SUCCESS ||
                    std::u16string(read) != value)
                  return "read " + std::to_string(i);
                registry.RegCloseKey(key);
              }
              if (ticks < 10) return std::string("the timer did not tick");
              return std::string();
            }),
            "");
  RemoveStore(store);
}

// Logons as root and as a user that is not root, under each condition that hosts set for the
// signals that PAM's password helper and the timer raise.
TEST_F(HostConditions, LogonsSucceedUnderTheHostsSignalSettings) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  struct Case {
    const char* name;
    ChildSignal child;
    bool ticking;
  };
  const Case cases[] = {{"SIGCHLD default", ChildSignal::Default, false},
                        {"SIGCHLD ignored", ChildSignal::Ignored, false},
                        {"SIGCHLD reaped by a handler", ChildSignal::Reaped, false},
                        {"a timer signal without restart", ChildSignal::Default, true}};
  for (const Case& c : cases) {
    for (const bool asUser : {false, true}) {
      EXPECT_EQ(InChild([&] {
                  SetChildSignal(c.child);
                  if (c.ticking) StartTicking();
                  return LogonsAs(*user_, asUser, 5);
                }),
                "")
          << c.name << (asUser ? ", as the user" : ", as root");
    }
  }
}

// What the descriptors 0, 1 and 2 name now ("0=closed 1=/dev/null 2=socket:[1234] ").
std::string StandardDescriptors() {
  std::string seen;
  for (int fd = 0; fd < 3; ++fd) {
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
    seen += std::to_string(fd) + "=" + (got < 0 ? std::string("closed") : std::string(target)) + " ";
  }
  return seen;
}

struct Step {
  const char* name;
  std::function<std::string()> run;
};

// One of each call that reaches a real part: the printer list and a job (the scheduler), the
// registry store (its file at `store`), and logons as root and as a user (PAM).
std::vector<Step> EveryCall(const ThrowawayUser& user, const std::string& store) {
  return {
      {"the printer list",
       [] {
         OwnPrinters own;
         const std::string list = GetList(own.printers);
         return list.find("H") != std::string::npos ? std::string() : "list: " + list;
       }},
      {"a job",
       [] {
         OwnPrinters own;
         const auto bytes = testing::PseudoRandomBytes(100000);
         const int before = testing::ReceivedJobs("H");
         const auto sent = testing::Send(own.printers, "H", bytes);
         if (sent.success != 1) return Describe("send", sent);
         return ReceivedJob("H", before + 1) == bytes ? std::string() : std::string("job not as sent");
       }},
      {"the registry store",
       [store] {
         ::setenv("TESSARINE_REGISTRY", store.c_str(), 1);
         HKEY key = nullptr;
         if (platform::registry().RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Tessarine.Daemon", 0, nullptr, 0,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
           return std::string("registry");
         platform::registry().RegCloseKey(key);
         return std::string();
       }},
      {"logons as root", [&user] { return LogonsAs(user, false, 2); }},
      {"logons as the user", [&user] { return LogonsAs(user, true, 2); }},
  };
}

// A daemon closes its standard descriptors before it loads the component: the descriptors that
// the component and its libraries then open may get those numbers. Each call starts in a
// process of its own with the three closed.
TEST_F(HostConditions, ADaemonWithoutStandardDescriptorsGetsRightResults) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  const std::string store = ::testing::TempDir() + "host-daemon-" + std::to_string(::getpid()) + ".db";
  const auto steps = EveryCall(*user_, store);
  for (const Step& step : steps) {
    EXPECT_EQ(InChild([&] {
                ::close(0);
                ::close(1);
                ::close(2);
                std::string outcome = step.run();
                // Nothing of the component's stays there for the host's later output to land in
                // (SQLite fills them with /dev/null, so that its own files never get them).
                const std::string left = StandardDescriptors();
                for (const char* fd : {"0=", "1=", "2="}) {
                  const std::size_t at = left.find(fd) + 2;
                  const std::string target = left.substr(at, left.find(' ', at) - at);
                  if (target != "closed" && target != "/dev/null") outcome += " left open: " + left;
                }
                return outcome;
              }),
              "")
        << step.name;
  }
  RemoveStore(store);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Opens /dev/null until the next descriptor is `next`.
bool FillDescriptorsUpTo(int next) {
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0) return false;
    if (fd + 1 >= next) return true;
  }
}

// A host that already has more than FD_SETSIZE descriptors open: every descriptor that the
// component and its libraries open is above 1023, where select() would write past its sets.
TEST_F(HostConditions, AHostWithMoreThanFdSetsizeDescriptorsGetsRightResults) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  const std::string store = ::testing::TempDir() + "host-many-" + std::to_string(::getpid()) + ".db";
  for (const Step& step : EveryCall(*user_, store)) {
    EXPECT_EQ(InChild([&] {
                rlimit limit{4096, 4096};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit of 4096");
                if (!FillDescriptorsUpTo(1100)) return std::string("could not open 1100 descriptors");
                return step.run();
              }),
              "")
        << step.name;
  }
  RemoveStore(store);
}

// A host with a low descriptor limit, most of it used: the calls still succeed with the few
// descriptors left, and with none left they fail instead of crashing or hanging.
TEST_F(HostConditions, AHostWithALowDescriptorLimitGetsRightResultsOrClearFailures) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  const std::string store = ::testing::TempDir() + "host-limit-" + std::to_string(::getpid()) + ".db";
  for (const Step& step : EveryCall(*user_, store)) {
    // The sanitizers' own checks need descriptors of their own (a pipe), so without any left
    // they end the process themselves.
    for (const int free : kSanitized ? std::vector<int>{6} : std::vector<int>{6, 0}) {
      const std::string outcome = InChild([&] {
        rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit of 32");
        FillDescriptorsUpTo(32 - free);
        return step.run();
      });
      if (free != 0) {
        EXPECT_EQ(outcome, "") << step.name << " with " << free << " descriptors free";
      } else {
        EXPECT_EQ(outcome.find("killed"), std::string::npos) << step.name << " with none free: " << outcome;
        EXPECT_EQ(outcome.find("hung"), std::string::npos) << step.name << " with none free: " << outcome;
      }
    }
  }
  RemoveStore(store);
}

// Writes one key of that name with its name as its value, and reads it back.
std::string WriteAndReadKey(const std::u16string& name) {
  platform::Registry& registry = platform::registry();
  HKEY key = nullptr;
  if (registry.RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) != ERROR_SUCCESS)
    return "create";
  const auto size = static_cast<DWORD>((name.size() + 1) * 2);
  LONG result = registry.RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), size);
  char16_t read[128] = {};
  DWORD readSize = sizeof read, type = 0;
  if (result == ERROR_SUCCESS)
    result = registry.RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(read), &readSize);
  registry.RegCloseKey(key);
  if (result != ERROR_SUCCESS) return "write or read: " + std::to_string(result);
  return std::u16string(read) == name ? std::string() : std::string("read back another value");
}

std::u16string KeyName(const char* kind, int i) {
  std::u16string name = u"Tessarine.Fork\\";
  for (const char* p = kind; *p != 0; ++p) name += static_cast<char16_t>(*p);
  for (const char c : std::to_string(i)) name += static_cast<char16_t>(c);
  return name;
}

// A host forks after it used the component, and both processes then use it at once: each gets
// its own connections, and the store keeps everything that both wrote.
TEST_F(HostConditions, AForkedHostAndItsParentBothUseTheComponent) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  const std::string store = ::testing::TempDir() + "host-fork-" + std::to_string(::getpid()) + ".db";
  const ThrowawayUser& user = *user_;
  EXPECT_EQ(InChild([&] {
              ::setenv("TESSARINE_REGISTRY", store.c_str(), 1);
              OwnPrinters own;
              if (GetList(own.printers).find("H") == std::string::npos) return std::string("list before the fork");
              if (std::string e = WriteAndReadKey(KeyName("before", 0)); !e.empty()) return "before the fork: " + e;
              if (std::string e = LogonsAs(user, false, 1); !e.empty()) return "before the fork: " + e;
              const auto work = [&](const char* kind) {
                for (int i = 0; i < 30; ++i)
                  if (std::string e = WriteAndReadKey(KeyName(kind, i)); !e.empty()) return e;
                if (GetList(own.printers).find("H") == std::string::npos) return std::string("list");
                const auto bytes = testing::PseudoRandomBytes(1000);
                if (const auto sent = testing::Send(own.printers, "H", bytes); sent.success != 1)
                  return Describe("send", sent);
                return LogonsAs(user, false, 2);
              };
              const Child child = StartChild([&] { return work("child"); });
              const std::string parent = work("parent");
              if (std::string e = FinishChild(child, 60); !e.empty()) return "in the child: " + e;
              if (!parent.empty()) return "in the parent: " + parent;
              for (const char* kind : {"child", "parent"})
                for (int i = 0; i < 30; ++i) {
                  HKEY key = nullptr;
                  if (platform::registry().RegOpenKeyExW(HKEY_CLASSES_ROOT, KeyName(kind, i).c_str(), 0, KEY_READ,
                                                         &key) != ERROR_SUCCESS)
                    return std::string("lost a key of the ") + kind;
                  platform::registry().RegCloseKey(key);
                }
              return std::string();
            }),
            "");
  RemoveStore(store);
}

// A host forks while other threads of it call the component, to start a program, as POSIX
// lets a process with threads do (its child may only start a program: libcups and the C
// library's iconv keep locks of their own that a child forked during their calls finds taken).
// The component holds no fork back, however busy those threads are.
TEST_F(HostConditions, AHostsForksWhileOtherThreadsCallAreNotHeldBack) {
  EXPECT_EQ(InChild(
                [] {
                  std::atomic<bool> stop{false};
                  std::vector<std::thread> callers;
                  for (int t = 0; t < 6; ++t)
                    callers.emplace_back([&stop] {
                      OwnPrinters own;
                      while (!stop) GetList(own.printers);
                    });
                  std::string outcome;
                  for (int i = 0; i < 20 && outcome.empty(); ++i) {
                    const pid_t child = ::fork();
                    if (child == 0) {
                      ::execl("/bin/true", "true", static_cast<char*>(nullptr));
                      ::_exit(127);
                    }
                    int status = 0;
                    if (child < 0)
                      outcome = "no fork";
                    else if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                             WEXITSTATUS(status) != 0)
                      outcome = "the program did not run";
                  }
                  stop = true;
                  for (std::thread& caller : callers) caller.join();
                  return outcome;
                },
                60),
            "");
}

// Runs `body` on a new thread with a stack of `bytes` and gives back what it returned.
std::string OnStackOf(std::size_t bytes, const std::function<std::string()>& body) {
  struct Call {
    const std::function<std::string()>* body;
    std::string outcome;
  } call{&body, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attributes,
      [](void* context) -> void* {
        auto* c = static_cast<Call*>(context);
        c->outcome = (*c->body)();
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  if (made != 0) return "no thread";
  pthread_join(thread, nullptr);
  return call.outcome;
}

// Calls the method of that name on `object` by name, as a script does, with the arguments in
// the order written; the result in *result.
HRESULT CallByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id); found != S_OK) return found;
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  EXCEPINFO exception{};
  UINT argumentError = 0;
  return object->Invoke(id, IID_NULL, 0x409, DISPATCH_METHOD, &params, result, &exception, &argumentError);
}

VARIANT Text(const char16_t* text) {
  VARIANT v;
  platform::automation().VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = platform::automation().SysAllocString(text);
  return v;
}

VARIANT Number(LONG n) {
  VARIANT v;
  platform::automation().VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// Some runtimes give the threads they start small stacks. Every request that libcups sends
// needs about 100 KiB of its own (its header formatting alone has a buffer of 64 KiB on the
// stack), so the printing calls need a stack of 128 KiB; the rest also run on 64 KiB. The
// sanitizers' frames are several times larger than the release build's, so their builds give
// the threads more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSmallStacks[] = {512 * 1024};
#else
constexpr std::size_t kSmallStacks[] = {128 * 1024};
#endif

// The real module (TESSARINE_HOST_MODULE), loaded as a host loads it, or null.
void* TheModule() {
  const char* path = std::getenv("TESSARINE_HOST_MODULE");
  return path != nullptr ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;  // kept for the process's life
}

// Registers the real module in the registry store, as its installation does.
bool RegisterTheModule() {
  void* module = TheModule();
  using Register = HRESULT (*)();
  auto registerServer = module != nullptr ? reinterpret_cast<Register>(::dlsym(module, "DllRegisterServer")) : nullptr;
  return registerServer != nullptr && registerServer() == S_OK;
}

// An object of that class from the real module; null if it cannot be had.
template <typename T>
T* FromTheModule(REFCLSID clsid, REFIID iid) {
  void* module = TheModule();
  if (module == nullptr) return nullptr;
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto getClassObject = reinterpret_cast<GetClassObject>(::dlsym(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  if (getClassObject == nullptr || getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
    return nullptr;
  void* object = nullptr;
  factory->CreateInstance(nullptr, iid, &object);
  factory->Release();
  return static_cast<T*>(object);
}

// Every method of both objects of the real module, by name as a script calls them and through
// their other interfaces, on a thread with a small stack.
TEST_F(HostConditions, EveryMethodRunsOnAThreadWithASmallStack) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  if (std::getenv("TESSARINE_HOST_MODULE") == nullptr) GTEST_SKIP() << "no module";
  const ThrowawayUser& user = *user_;
  const std::string store = ::testing::TempDir() + "host-stack-" + std::to_string(::getpid()) + ".db";
  for (const std::size_t stack : kSmallStacks) {
    EXPECT_EQ(InChild([&] {
                ::setenv("TESSARINE_REGISTRY", store.c_str(), 1);
                return OnStackOf(stack, [&] {
                  platform::Automation& automation = platform::automation();
                  if (!RegisterTheModule()) return std::string("DllRegisterServer failed");
                  IDispatch* printers = FromTheModule<IDispatch>(CLSID_Printers, IID_IDispatch);
                  IDispatch* security = FromTheModule<IDispatch>(CLSID_Security, IID_IDispatch);
                  if (printers == nullptr || security == nullptr) return std::string("no objects from the module");
                  std::string failed;
                  HRESULT hr = S_OK;
                  VARIANT result;
                  automation.VariantInit(&result);
                  const auto expect = [&](bool ok, const char* what) {
                    if (!ok && failed.empty())
                      failed = std::string(what) + " (HRESULT " + std::to_string(hr) + ", type " + std::to_string(result.vt) + ")";
                  };
                  const auto call = [&](IDispatch* object, const char16_t* name, std::vector<VARIANT> args) {
                    automation.VariantClear(&result);
                    hr = CallByName(object, name, args, &result);
                    for (VARIANT& v : args) automation.VariantClear(&v);
                    return hr == S_OK;
                  };
                  const auto isTrue = [&] { return result.vt == VT_I4 && result.lVal == 1; };
                  const auto text = [&] { return result.vt == VT_BSTR ? testing::Ascii(result.bstrVal) : std::string("?"); };
                  expect(call(printers, u"GetList", {Number(0)}) && text().find("H") != std::string::npos, "GetList");
                  expect(call(printers, u"SendHexEncodedDataToPrinter", {Text(u"H"), Text(u"414243")}) && isTrue(),
                         "SendHexEncodedDataToPrinter");
                  expect(call(printers, u"ConvertTextStreamSourcedDataToHexEncodedData", {Text(u"AB\u20ac")}) &&
                             text() == "414280",
                         "ConvertTextStreamSourcedDataToHexEncodedData");
                  expect(call(printers, u"SendTextStreamSourcedDataToPrinter", {Text(u"H"), Text(u"AB")}) && isTrue(),
                         "SendTextStreamSourcedDataToPrinter");
                  expect(call(printers, u"SendHexEncodedDataToPrinter", {Text(u"NoSuchPrinter"), Text(u"41")}) &&
                             result.vt == VT_I4 && result.lVal == 0,
                         "a failed send");
                  expect(call(printers, u"GetErrorString", {}) && text().size() > 1, "GetErrorString");
                  IObjectSafety* safety = nullptr;
                  expect(printers->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)) == S_OK,
                         "IObjectSafety");
                  if (safety != nullptr) {
                    DWORD supported = 0, enabled = 0;
                    expect(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled) == S_OK,
                           "GetInterfaceSafetyOptions");
                    expect(safety->SetInterfaceSafetyOptions(IID_IDispatch, supported, supported) == S_OK,
                           "SetInterfaceSafetyOptions");
                    safety->Release();
                  }
                  IProvideClassInfo* classInfo = nullptr;
                  expect(printers->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&classInfo)) == S_OK,
                         "IProvideClassInfo");
                  if (classInfo != nullptr) {
                    ITypeInfo* info = nullptr;
                    expect(classInfo->GetClassInfo(&info) == S_OK && info != nullptr, "GetClassInfo");
                    if (info != nullptr) info->Release();
                    classInfo->Release();
                  }
                  expect(call(security, u"Logon", {Text(user.name().c_str()), Text(u""), Text(user.password().c_str())}) &&
                             isTrue(),
                         "Logon");
                  expect(call(security, u"Logoff", {}) && isTrue(), "Logoff");
                  expect(call(security, u"Logon", {Text(user.name().c_str()), Text(u""), Text(u"wrong")}) &&
                             result.vt == VT_I4 && result.lVal == 0,
                         "a failed Logon");
                  expect(call(security, u"GetErrorString", {}) && text().size() > 1, "Security's GetErrorString");
                  automation.VariantClear(&result);
                  printers->Release();
                  security->Release();
                  expect(WriteAndReadKey(KeyName("stack", 0)).empty(), "the registry store");
                  return failed;
                });
              }),
              "")
        << stack << " bytes of stack";
  }
  RemoveStore(store);
}

// What a script sees of the calls whose results could depend on the process's locale: the
// printer list, the hex text of a TextStream string, the error text of a failed send, a job of
// a TextStream string (checked against the bytes it must give) and a logon with a password that
// is not ASCII. Empty results stand for failures.
struct LocaleSensitive {
  std::string list, hex, error;
  bool printed = false, loggedOn = false;
};

// The text with its characters outside ASCII written as \uXXXX.
std::string Units(BSTR text) {
  std::string out;
  for (UINT i = 0; text != nullptr && i < platform::automation().SysStringLen(text); ++i) {
    char unit[8];
    if (text[i] >= 0x20 && text[i] < 0x7F) {
      out += static_cast<char>(text[i]);
    } else {
      std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(text[i]));
      out += unit;
    }
  }
  return out;
}

LocaleSensitive SeenUnderTheLocale(const ThrowawayUser& user) {
  LocaleSensitive seen;
  OwnPrinters own;
  seen.list = GetList(own.printers);
  const platform::UniqueBstr source = Bstr(u"AB\u20ac\u00e9");
  platform::UniqueBstr hex;
  if (own.printers.ConvertTextStreamSourcedDataToHexEncodedData(source.get(), hex.put()) == S_OK)
    seen.hex = testing::Ascii(hex.get());
  const int before = testing::ReceivedJobs("H");
  const platform::UniqueBstr printer = Bstr(u"H");
  LONG success = 0;
  seen.printed = own.printers.SendTextStreamSourcedDataToPrinter(printer.get(), source.get(), &success) == S_OK &&
                 success == 1 && ReceivedJob("H", before + 1) == std::vector<unsigned char>{0x41, 0x42, 0x80, 0xE9};
  const platform::UniqueBstr missing = Bstr(u"NoSuchPrinter"), data = Bstr(u"41");
  own.printers.SendHexEncodedDataToPrinter(missing.get(), data.get(), &success);
  platform::UniqueBstr error;
  if (own.printers.GetErrorString(error.put()) == S_OK) seen.error = Units(error.get());
  seen.loggedOn = LogonsAs(user, false, 1).empty();
  return seen;
}

std::string Describe(const LocaleSensitive& seen) {
  return "list [" + seen.list + "] hex [" + seen.hex + "] error [" + seen.error + "] printed " +
         std::to_string(seen.printed) + " logged on " + std::to_string(seen.loggedOn);
}

// The host's locale: never set (the C locale), or taken from the environment with a UTF-8 and
// a non-UTF-8 code set. What a script sees is the same in each.
TEST_F(HostConditions, TheResultsDoNotDependOnTheHostsLocale) {
  if (user_ == nullptr) GTEST_SKIP() << *problem_;
  const ThrowawayUser& user = *user_;
  // A locale of ISO-8859-1, made for the test where the system has none.
  const std::string locales = ::testing::TempDir() + "host-locales-" + std::to_string(::getpid());
  const std::string made = "localedef -i de_DE -f ISO-8859-1 " + locales + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
  const bool haveLatin1 = std::filesystem::create_directories(locales) && std::system(made.c_str()) == 0;

  LocaleSensitive reference;
  const std::string neverSet = InChild([&] {
    reference = SeenUnderTheLocale(user);
    return "REFERENCE" + Describe(reference);
  });
  // The reference comes back as text: parse it from the child's answer.
  ASSERT_NE(neverSet.find("REFERENCE"), std::string::npos) << neverSet;
  const std::string expected = neverSet.substr(neverSet.find("REFERENCE") + 9);
  EXPECT_NE(expected.find("printed 1 logged on 1"), std::string::npos) << expected;
  EXPECT_NE(expected.find("list [H"), std::string::npos) << expected;
  EXPECT_EQ(expected.find("error []"), std::string::npos) << expected;

  struct Case {
    const char* name;
    const char* setting;  // LC_ALL, for setlocale(LC_ALL, "")
  };
  // A locale changed by another thread while these calls run is left out: libcups reads the
  // locale's name for each request it makes (to name the request's language), and the other
  // thread's setlocale frees that name meanwhile (POSIX leaves setlocale undefined while other
  // threads use the locale).
  std::vector<Case> cases = {{"C.UTF-8", "C.UTF-8"}, {"de_DE.UTF-8", "de_DE.UTF-8"}};
  if (haveLatin1) cases.push_back({"de_DE.ISO-8859-1", "de_DE.ISO-8859-1"});
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                if (std::strstr(c.setting, "ISO") != nullptr) ::setenv("LOCPATH", locales.c_str(), 1);
                ::setenv("LC_ALL", c.setting, 1);
                if (::setlocale(LC_ALL, "") == nullptr) return std::string("no such locale");
                const std::string seen = Describe(SeenUnderTheLocale(user));
                return seen == expected ? std::string() : seen;
              }),
              "")
        << c.name << "; expected " << expected;
  }
  std::filesystem::remove_all(locales);
}

}  // namespace
}  // namespace tessarine
