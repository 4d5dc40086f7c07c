// The Security object over the system's own logon service on Linux: the real PAM and the
// kernel's per-thread credentials, with a throw-away local user made for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "objects/security.h"
#include "platform/automation.h"
#include "platform/logon_service.h"
#include "platform/posix/pam_check.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/thread_credentials.h"
#include "platform/registry.h"
#include "platform/system_messages.h"
#include "throwaway_user.h"

namespace tessarine {
namespace {

using testing::ThrowawayUser;

platform::UniqueBstr Bstr(const std::u16string& text) {
  return platform::UniqueBstr(platform::automation().SysAllocString(text.c_str()));
}

std::string Utf8(BSTR text) {
  std::string out;
  for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) out += static_cast<char>(*p);
  return out;
}

std::vector<gid_t> ThreadGroups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  return groups;
}

// A thread that exists before the logon and reports its effective user id when asked.
class Bystander {
 public:
  Bystander()
      : thread_([this] {
          ask_.get_future().wait();
          answer_.set_value(geteuid());
        }) {}
  ~Bystander() {
    if (thread_.joinable()) {
      Ask();
      thread_.join();
    }
  }
  uid_t Ask() {
    if (!asked_) {
      asked_ = true;
      ask_.set_value();
      euid_ = answer_.get_future().get();
    }
    return euid_;
  }

 private:
  std::promise<void> ask_;
  std::promise<uid_t> answer_;
  bool asked_ = false;
  uid_t euid_ = 0;
  std::thread thread_;
};

// A thread that exists before the logon and runs work for the test as the process (a thread
// that one acting as the user starts, and a program it runs, act as the user too).
class ProcessThread {
 public:
  ProcessThread()
      : thread_([this] {
          for (;;) {
            std::function<void()> work;
            {
              std::unique_lock<std::mutex> hold(mutex_);
              wake_.wait(hold, [this] { return work_ || done_; });
              if (!work_) return;
              work = std::move(work_);
            }
            work();
            std::lock_guard<std::mutex> hold(mutex_);
            work_ = nullptr;
            finished_ = true;
            wake_.notify_all();
          }
        }) {}
  ~ProcessThread() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(mutex_);
    work_ = std::move(work);
    finished_ = false;
    wake_.notify_all();
    wake_.wait(hold, [this] { return finished_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> work_;
  bool finished_ = false;
  bool done_ = false;
  std::thread thread_;
};

// The PAM services of the tests' own (/etc/pam.d/tessarine-test-KIND-PID) that an earlier run
// wrote and could not remove, killed meanwhile: the process their name ends in is gone.
void RemoveStaleServices() {
  std::vector<std::filesystem::path> stale;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/etc/pam.d", ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("tessarine-test-")) continue;
    const pid_t maker = static_cast<pid_t>(std::atol(name.c_str() + name.rfind('-') + 1));
    if (maker > 0 && kill(maker, 0) != 0 && errno == ESRCH) stale.push_back(entry.path());
  }
  for (const auto& path : stale) std::filesystem::remove(path, ignored);
}

// A PAM service file of a test's own, removed when the test ends (also when an assertion ends it).
struct ServiceFile {
  std::filesystem::path path;
  ~ServiceFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

class SecurityOverPam : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    problem_ = new std::string;
    user_ = ThrowawayUser::Create(problem_).release();
  }
  static void TearDownTestSuite() {
    delete user_;
    user_ = nullptr;
    delete problem_;
    problem_ = nullptr;
  }
  void SetUp() override {
    if (user_ == nullptr) GTEST_SKIP() << *problem_;
    ASSERT_EQ(security_.Construct(), S_OK);
    security_.FinalConstruct();
  }
  void TearDown() override {
    LONG ignored = 0;
    security_.Logoff(&ignored);  // whatever a failing test left, this thread is itself again
  }

  LONG Logon(const std::u16string& user, const std::u16string& password,
             const std::u16string* domain = nullptr) {
    const platform::UniqueBstr u = Bstr(user), p = Bstr(password);
    platform::UniqueBstr d;
    if (domain != nullptr) d = Bstr(*domain);
    LONG success = -1;
    EXPECT_EQ(security_.Logon(u.get(), d.get(), p.get(), &success), S_OK);
    return success;
  }
  LONG Logoff() {
    LONG success = -1;
    EXPECT_EQ(security_.Logoff(&success), S_OK);
    return success;
  }
  std::string ErrorString() {
    BSTR text = nullptr;
    EXPECT_EQ(security_.GetErrorString(&text), S_OK);
    platform::UniqueBstr owned(text);
    return Utf8(owned.get());
  }

  static ThrowawayUser* user_;
  static std::string* problem_;
  CSecurity security_;
};

ThrowawayUser* SecurityOverPam::user_ = nullptr;
std::string* SecurityOverPam::problem_ = nullptr;

TEST(PamService, TheServiceOfTheLogonCheckIsInstalled) {
  const std::filesystem::path file = "/etc/pam.d/" + platform::posix::PamServiceName();
  EXPECT_TRUE(std::filesystem::exists(file)) << file << " is missing: scripts/install-deps.sh installs it";
}

TEST_F(SecurityOverPam, RightPasswordImpersonatesOnTheCallingThreadOnly) {
  const uid_t self = geteuid();
  ASSERT_NE(self, user_->uid());
  Bystander bystander;

  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  EXPECT_TRUE(security_.holdsToken());
  EXPECT_EQ(geteuid(), user_->uid());
  EXPECT_EQ(getegid(), user_->gid());
  const std::vector<gid_t> groups = ThreadGroups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), user_->gid()), groups.end());
  EXPECT_EQ(std::find(groups.begin(), groups.end(), gid_t{0}), groups.end()) << "root's groups are gone";
  EXPECT_EQ(getuid(), self) << "the real id stays the thread's own";
  EXPECT_EQ(bystander.Ask(), self) << "another thread keeps its own identity";

  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), self);
  EXPECT_EQ(getegid(), getgid());
  EXPECT_FALSE(security_.holdsToken());
}

TEST_F(SecurityOverPam, WrongPasswordGivesALogonFailureAndHoldsNoToken) {
  const uid_t self = geteuid();
  ASSERT_EQ(Logon(user_->name(), u"not the password"), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE);
  EXPECT_EQ(ErrorString(), "The user name or password is incorrect.");
  EXPECT_FALSE(security_.holdsToken());
  EXPECT_EQ(geteuid(), self);
}

TEST_F(SecurityOverPam, UnknownUserGivesTheSameLogonFailure) {
  ASSERT_EQ(Logon(u"tsrtest-nobody-here", user_->password()), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE);
  EXPECT_FALSE(security_.holdsToken());
}

TEST_F(SecurityOverPam, LocalDomainIsAcceptedAndAnyOtherRefused) {
  // "." and the machine's own name, as Windows scripts write the local computer, in any case.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::u16string machine, shortName;
  for (const char* p = host; *p != 0; ++p) machine += static_cast<char16_t>(std::tolower(static_cast<unsigned char>(*p)));
  shortName = machine.substr(0, machine.find(u'.'));
  for (char16_t& c : shortName) c = static_cast<char16_t>(std::toupper(c));
  for (const std::u16string& local : {std::u16string(u"."), machine, shortName}) {
    SCOPED_TRACE(std::string(local.begin(), local.end()));
    ASSERT_EQ(Logon(user_->name(), user_->password(), &local), 1) << ErrorString();
    EXPECT_EQ(Logoff(), 1);
  }

  const std::u16string other = u"ELSEWHERE";
  ASSERT_EQ(Logon(user_->name(), user_->password(), &other), 0);
  EXPECT_EQ(security_.lastError(), ERROR_NO_SUCH_DOMAIN);
  EXPECT_EQ(ErrorString(), "The specified domain either does not exist or could not be contacted.");
  EXPECT_FALSE(security_.holdsToken());
}

TEST_F(SecurityOverPam, SecondLogonWhileImpersonatingTakesOnTheNewTokenAndRevertsToSelf) {
  const uid_t self = geteuid();
  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  EXPECT_EQ(geteuid(), user_->uid());
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), self) << "one revert brings the thread back to itself";
}

// The kernel gives a new thread the credentials of the thread that starts it, so a thread
// started while its creator acts as the user acts as the user too (on Windows it would run as
// the process). Its own identity is still the process's: a Logoff on it brings it back, and a
// logon and logoff of its own leave it as the process, not as the user.
TEST_F(SecurityOverPam, AThreadStartedWhileImpersonatingCanComeBackToTheProcessIdentity) {
  const uid_t self = geteuid();
  const gid_t selfGroup = getegid();
  const std::vector<gid_t> selfGroups = ThreadGroups();
  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  struct Seen {
    uid_t startedAs = 0, ownBefore = 0, afterLogoff = 0, afterOwnLogoff = 0;
    gid_t groupAfterLogoff = 0;
    std::vector<gid_t> groupsAfterLogoff;
    LONG logoff = -1, ownLogon = -1, ownLogoff = -1;
  } seen;
  std::thread started([&] {
    CSecurity other;
    ASSERT_EQ(other.Construct(), S_OK);
    other.FinalConstruct();
    seen.startedAs = geteuid();
    seen.ownBefore = platform::posix::OwnEffectiveUid();
    other.Logoff(&seen.logoff);
    seen.afterLogoff = geteuid();
    seen.groupAfterLogoff = getegid();
    seen.groupsAfterLogoff = ThreadGroups();
    // Acting as the user again, then logged off: it comes back to the process, not the user.
    const platform::UniqueBstr u = Bstr(user_->name()), p = Bstr(user_->password());
    other.Logon(u.get(), nullptr, p.get(), &seen.ownLogon);
    other.Logoff(&seen.ownLogoff);
    seen.afterOwnLogoff = geteuid();
    platform::posix::ReturnToOwnIdentity();  // whatever the outcome, the thread ends as itself
  });
  started.join();
  EXPECT_EQ(seen.startedAs, user_->uid()) << "the kernel's inheritance this test is about";
  EXPECT_EQ(seen.ownBefore, self);
  EXPECT_EQ(seen.logoff, 1);
  EXPECT_EQ(seen.afterLogoff, self) << "a Logoff that reports success left the thread as the user";
  EXPECT_EQ(seen.groupAfterLogoff, selfGroup);
  EXPECT_EQ(seen.groupsAfterLogoff, selfGroups);
  EXPECT_EQ(seen.ownLogon, 1);
  EXPECT_EQ(seen.ownLogoff, 1);
  EXPECT_EQ(seen.afterOwnLogoff, self);
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), self);
}

TEST_F(SecurityOverPam, AnIdentityThatCannotBeTakenOnLeavesTheThreadAsTheUserBefore) {
  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  const std::vector<gid_t> groups = ThreadGroups();
  const gid_t group = getegid();
  // More groups than the kernel lets a thread have.
  platform::posix::UserIdentity impossible;
  impossible.uid = user_->uid();
  impossible.gid = user_->gid();
  impossible.groups.assign(70000, user_->gid());
  EXPECT_NE(platform::posix::TakeOnIdentity(impossible), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(geteuid(), user_->uid()) << "not the process's own identity";
  EXPECT_EQ(getegid(), group);
  EXPECT_EQ(ThreadGroups(), groups);
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), getuid()) << "and one revert still brings it back to itself";
}

TEST_F(SecurityOverPam, LogoffOnAThreadThatIsItselfSucceeds) {
  const uid_t self = geteuid();
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), self);
}

// A thread without the privilege to change identity: the logon is checked, the token kept,
// and impersonation refused.
TEST_F(SecurityOverPam, WithoutThePrivilegeTheTokenIsKeptWithoutImpersonation) {
  constexpr uid_t kNobody = 65534;
  LONG logon = -1, logoff = -1;
  DWORD saved = 0;
  bool held = false;
  uid_t during = 0;
  std::thread unprivileged([&] {
    // Only this thread gives up root, and takes it back at the end (its real id is still 0).
    ASSERT_EQ(syscall(SYS_setresuid, -1, kNobody, -1), 0);
    logon = Logon(user_->name(), user_->password());
    saved = security_.lastError();
    held = security_.holdsToken();
    during = geteuid();
    logoff = Logoff();
    syscall(SYS_setresuid, -1, 0, -1);
  });
  unprivileged.join();
  EXPECT_EQ(logon, 0);
  EXPECT_EQ(saved, ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_TRUE(held);
  EXPECT_EQ(during, kNobody);
  EXPECT_EQ(logoff, 1);
  EXPECT_FALSE(security_.holdsToken());
}

// ---------------------------------------------------------------------------------------------
// The logon service itself.

platform::LogonService& service() { return platform::logonService(); }
DWORD LastError() { return platform::systemMessages().GetLastError(); }

struct RefusedLogon {
  const char* name;
  std::u16string user;
  const char16_t* domain;
  DWORD logonType;
  DWORD code;
};

// Refused before any password is checked, so these need no account and no root.
TEST(PosixLogonService, RefusesWhatItCannotCheck) {
  const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
  const RefusedLogon cases[] = {
      {"EmptyUserName", u"", nullptr, LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
      {"IllFormedUserName", loneSurrogate, nullptr, LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
      {"OtherDomain", u"root", u"WORKGROUP", LOGON32_LOGON_INTERACTIVE, ERROR_NO_SUCH_DOMAIN},
      {"NetworkLogonType", u"root", nullptr, 3, ERROR_NOT_SUPPORTED},
  };
  for (const RefusedLogon& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE token = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(
        service().LogonUserW(c.user.c_str(), c.domain, u"x", c.logonType, LOGON32_PROVIDER_DEFAULT, &token));
    EXPECT_EQ(LastError(), c.code);
    EXPECT_EQ(token, nullptr);
  }
  HANDLE token = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(service().LogonUserW(nullptr, nullptr, nullptr, LOGON32_LOGON_INTERACTIVE, 0, &token));
  EXPECT_EQ(LastError(), ERROR_LOGON_FAILURE);
}

TEST(PosixLogonService, MadeUpHandlesAreInvalid) {
  HANDLE madeUp = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_FALSE(service().CloseHandle(madeUp));
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(service().ImpersonateLoggedOnUser(madeUp));
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(service().CloseHandle(nullptr));
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
}

// Each logon has a token of its own: closing one leaves another logon's token as it was.
TEST_F(SecurityOverPam, AClosedTokenCanBeNeitherClosedAgainNorImpersonated) {
  HANDLE token = nullptr, other = nullptr;
  ASSERT_TRUE(service().LogonUserW(user_->name().c_str(), nullptr, user_->password().c_str(),
                                   LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  ASSERT_TRUE(service().LogonUserW(user_->name().c_str(), nullptr, user_->password().c_str(),
                                   LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &other));
  ASSERT_NE(token, nullptr);
  EXPECT_NE(token, other);
  EXPECT_TRUE(service().CloseHandle(token));
  EXPECT_FALSE(service().CloseHandle(token));
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(service().ImpersonateLoggedOnUser(token));
  EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(service().ImpersonateLoggedOnUser(other)) << LastError();
  EXPECT_TRUE(service().RevertToSelf());
  EXPECT_TRUE(service().CloseHandle(other));
}

// Everything the kernel keeps of a thread's identity: its ids, its groups and its capabilities.
struct ThreadIdentity {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  std::vector<gid_t> groups;
  std::array<std::uint32_t, 2> effective{}, permitted{}, inheritable{};
  bool operator==(const ThreadIdentity&) const = default;
};

void PrintTo(const ThreadIdentity& id, std::ostream* out) {
  *out << "uids " << id.ruid << "/" << id.euid << "/" << id.suid << ", gids " << id.rgid << "/" << id.egid << "/"
       << id.sgid << ", " << id.groups.size() << " groups, effective " << std::hex << id.effective[1] << ":"
       << id.effective[0] << ", permitted " << id.permitted[1] << ":" << id.permitted[0] << std::dec;
}

bool ReadCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}
bool WriteCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

ThreadIdentity ReadThreadIdentity() {
  ThreadIdentity id;
  getresuid(&id.ruid, &id.euid, &id.suid);
  getresgid(&id.rgid, &id.egid, &id.sgid);
  id.groups = ThreadGroups();
  __user_cap_data_struct data[2]{};
  ReadCapabilities(data);
  for (int i = 0; i < 2; ++i) {
    id.effective[i] = data[i].effective;
    id.permitted[i] = data[i].permitted;
    id.inheritable[i] = data[i].inheritable;
  }
  return id;
}

// How a thread may stand before it impersonates; each acts on the calling thread only.
struct StartingIdentity {
  const char* name;
  bool (*enter)();
};

bool AsTheProcess() { return true; }
// Root that keeps a capability out of its effective set until it needs it.
bool AsRootWithALoweredEffectiveSet() {
  __user_cap_data_struct data[2]{};
  if (!ReadCapabilities(data)) return false;
  data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
  return WriteCapabilities(data);
}

// Root with supplementary groups and an effective group other than its real one.
bool AsRootWithGroupsOfItsOwn() {
  const gid_t groups[] = {4, 27, 100};
  return syscall(SYS_setgroups, 3, groups) == 0 && syscall(SYS_setresgid, -1, 100, -1) == 0;
}

// A service that runs as an account of its own and holds the capabilities that changing
// identity needs (and here every other one too), as a service manager can start it.
bool AsAnotherAccountWithCapabilities() {
  constexpr uid_t kServiceAccount = 4242;
  if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
  if (syscall(SYS_setresuid, kServiceAccount, kServiceAccount, kServiceAccount) != 0) return false;
  __user_cap_data_struct data[2]{};
  if (!ReadCapabilities(data)) return false;
  for (auto& set : data) set.effective = set.permitted;
  return WriteCapabilities(data);
}

// Each starting identity is given back whole by the revert, and none of its capabilities is left
// in effect while the thread acts as the user: it opens what the user may open, and no more.
TEST_F(SecurityOverPam, RevertGivesBackExactlyTheIdentityTheThreadHad) {
  HANDLE token = nullptr;
  ASSERT_TRUE(service().LogonUserW(user_->name().c_str(), nullptr, user_->password().c_str(),
                                   LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  // A file that the user alone may read.
  char path[] = "/tmp/tessarine-users-file-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  struct File {
    const char* path;
    ~File() { std::filesystem::remove(path); }
  } usersFile{path};
  ASSERT_EQ(fchown(made, user_->uid(), user_->gid()), 0);
  ASSERT_EQ(fchmod(made, 0400), 0);
  close(made);
  const StartingIdentity cases[] = {
      {"AsTheProcess", &AsTheProcess},
      {"AsRootWithALoweredEffectiveSet", &AsRootWithALoweredEffectiveSet},
      {"AsRootWithGroupsOfItsOwn", &AsRootWithGroupsOfItsOwn},
      {"AsAnotherAccountWithCapabilities", &AsAnotherAccountWithCapabilities},
  };
  for (const StartingIdentity& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      bool entered = false;
      BOOL impersonated = FALSE, reverted = FALSE;
      ThreadIdentity before, during, after;
      bool openedShadow = true, openedOwnFile = false;
    } seen;
    // A thread of its own, so that whatever it does to itself ends with it.
    std::thread([&] {
      seen.entered = c.enter();
      seen.before = ReadThreadIdentity();
      seen.impersonated = service().ImpersonateLoggedOnUser(token);
      seen.during = ReadThreadIdentity();
      const int fd = open("/etc/shadow", O_RDONLY | O_CLOEXEC);
      seen.openedShadow = fd >= 0;
      if (fd >= 0) close(fd);
      const int own = open(path, O_RDONLY | O_CLOEXEC);
      seen.openedOwnFile = own >= 0;
      if (own >= 0) close(own);
      seen.reverted = service().RevertToSelf();
      seen.after = ReadThreadIdentity();
    }).join();
    ASSERT_TRUE(seen.entered);
    EXPECT_TRUE(seen.impersonated);
    EXPECT_EQ(seen.during.euid, user_->uid());
    EXPECT_EQ(seen.during.effective, (std::array<std::uint32_t, 2>{})) << "capabilities in effect as the user";
    EXPECT_FALSE(seen.openedShadow) << "the user may not read the shadow file";
    EXPECT_TRUE(seen.openedOwnFile) << "the user may read their own file";
    EXPECT_TRUE(seen.reverted);
    EXPECT_EQ(seen.after, seen.before);
  }
  EXPECT_TRUE(service().CloseHandle(token));
}

// A second Logon without a Logoff between is checked as the first was, whoever the process runs
// as: the thread then acts as the second logon's user (here the same account), and a wrong
// password leaves it acting as the first's. One Logoff brings it back to what it was before.
TEST_F(SecurityOverPam, ASecondLogonWithoutLogoffIsCheckedAsTheFirstWas) {
  const StartingIdentity cases[] = {
      {"AsTheProcess", &AsTheProcess},
      {"AsAnotherAccountWithCapabilities", &AsAnotherAccountWithCapabilities},
  };
  for (const StartingIdentity& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      bool entered = false;
      LONG first = -1, second = -1, wrong = -1, logoff = -1;
      DWORD secondCode = 0, wrongCode = 0;
      uid_t afterSecond = 0, afterWrong = 0;
      ThreadIdentity before, after;
    } seen;
    std::thread([&] {
      seen.entered = c.enter();
      seen.before = ReadThreadIdentity();
      seen.first = Logon(user_->name(), user_->password());
      seen.second = Logon(user_->name(), user_->password());
      seen.secondCode = security_.lastError();
      seen.afterSecond = geteuid();
      seen.wrong = Logon(user_->name(), u"not the password");
      seen.wrongCode = security_.lastError();
      seen.afterWrong = geteuid();
      seen.logoff = Logoff();
      seen.after = ReadThreadIdentity();
    }).join();
    ASSERT_TRUE(seen.entered);
    EXPECT_EQ(seen.first, 1);
    EXPECT_EQ(seen.second, 1) << "code " << seen.secondCode;
    EXPECT_EQ(seen.afterSecond, user_->uid());
    EXPECT_EQ(seen.wrong, 0);
    EXPECT_EQ(seen.wrongCode, static_cast<DWORD>(ERROR_LOGON_FAILURE));
    EXPECT_EQ(seen.afterWrong, user_->uid()) << "a failed logon changes nothing";
    EXPECT_EQ(seen.logoff, 1);
    EXPECT_EQ(seen.after, seen.before);
    EXPECT_FALSE(security_.holdsToken());
  }
}

// A process that is not root, run by the user: each of its threads has the user's ids and groups
// and no capability. It may not change identity, but logging its own user on changes none: as on
// Windows, the thread then acts as the user (as it did), and the Logoff leaves it as it was.
TEST_F(SecurityOverPam, AProcessThatIsNotRootLogsItsOwnUserOn) {
  platform::posix::UserIdentity identity;
  ASSERT_EQ(platform::posix::LookUpIdentity(std::string(user_->name().begin(), user_->name().end()).c_str(),
                                            &identity),
            static_cast<DWORD>(ERROR_SUCCESS));
  struct Seen {
    bool entered = false;
    LONG logon = -1, logoff = -1;
    DWORD code = 0;
    ThreadIdentity before, during, after;
  } seen;
  std::thread([&] {
    // This thread alone becomes the user for good (it ends as the user).
    seen.entered = syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) == 0 &&
                   syscall(SYS_setresgid, identity.gid, identity.gid, identity.gid) == 0 &&
                   syscall(SYS_setresuid, identity.uid, identity.uid, identity.uid) == 0;
    seen.before = ReadThreadIdentity();
    seen.logon = Logon(user_->name(), user_->password());
    seen.code = security_.lastError();
    seen.during = ReadThreadIdentity();
    seen.logoff = Logoff();
    seen.after = ReadThreadIdentity();
  }).join();
  ASSERT_TRUE(seen.entered);
  ASSERT_EQ(seen.before.permitted, (std::array<std::uint32_t, 2>{})) << "a thread without privileges";
  EXPECT_EQ(seen.logon, 1) << "code " << seen.code;
  EXPECT_EQ(seen.during, seen.before);
  EXPECT_EQ(seen.logoff, 1);
  EXPECT_EQ(seen.after, seen.before);
  EXPECT_FALSE(security_.holdsToken());
}

// A thread that may change its groups but not its user (root that keeps CAP_SETUID out of its
// effective set): the impersonation fails at its last step, and the groups and group id that
// it had already changed are put back.
TEST_F(SecurityOverPam, AnImpersonationRefusedPartWayLeavesTheThreadAsItWas) {
  HANDLE token = nullptr;
  ASSERT_TRUE(service().LogonUserW(user_->name().c_str(), nullptr, user_->password().c_str(),
                                   LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  bool entered = false;
  BOOL impersonated = TRUE;
  DWORD code = 0;
  ThreadIdentity before, after;
  std::thread([&] {
    __user_cap_data_struct data[2]{};
    entered = ReadCapabilities(data) && AsRootWithGroupsOfItsOwn();
    data[0].effective &= ~(1u << CAP_SETUID);
    entered = entered && WriteCapabilities(data);
    before = ReadThreadIdentity();
    impersonated = service().ImpersonateLoggedOnUser(token);
    code = LastError();
    after = ReadThreadIdentity();
  }).join();
  ASSERT_TRUE(entered);
  EXPECT_FALSE(impersonated);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(service().CloseHandle(token));
}

// Once a thread has come back to itself, a revert has nothing to give back: a thread that then
// changes its own identity keeps the one it chose.
TEST_F(SecurityOverPam, ARevertAfterTheThreadHasComeBackLeavesItsOwnChangesAlone) {
  constexpr uid_t kNobody = 65534;
  HANDLE token = nullptr;
  ASSERT_TRUE(service().LogonUserW(user_->name().c_str(), nullptr, user_->password().c_str(),
                                   LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  BOOL impersonated = FALSE, reverted = FALSE, revertedAgain = FALSE;
  uid_t after = 0;
  std::thread([&] {
    impersonated = service().ImpersonateLoggedOnUser(token);
    reverted = service().RevertToSelf();
    // Only this thread gives up root, and takes it back at the end (its real id is still 0).
    if (syscall(SYS_setresuid, -1, kNobody, -1) != 0) return;
    revertedAgain = service().RevertToSelf();
    after = geteuid();
    syscall(SYS_setresuid, -1, 0, -1);
  }).join();
  EXPECT_TRUE(impersonated);
  EXPECT_TRUE(reverted);
  EXPECT_TRUE(revertedAgain);
  EXPECT_EQ(after, kNobody);
  EXPECT_TRUE(service().CloseHandle(token));
}

// An account with user id 0 is root whatever the thread came from: acting as it, the thread has
// every capability it is permitted, as root has.
TEST(ThreadCredentials, ActingAsAnAccountOfIdZeroKeepsRootsCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  platform::posix::UserIdentity root;
  ASSERT_EQ(platform::posix::LookUpIdentity("root", &root), static_cast<DWORD>(ERROR_SUCCESS));
  ThreadIdentity before, during, after;
  DWORD taken = 1, reverted = 1;
  std::thread([&] {
    before = ReadThreadIdentity();
    taken = platform::posix::TakeOnIdentity(root);
    during = ReadThreadIdentity();
    reverted = platform::posix::ReturnToOwnIdentity();
    after = ReadThreadIdentity();
  }).join();
  EXPECT_EQ(taken, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(during.euid, 0u);
  EXPECT_EQ(during.effective, during.permitted);
  EXPECT_EQ(reverted, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(after, before);
}

// A process started from root's login has root's own groups on every thread. A thread of it that
// acts as an account of id 0 for a while (in ids and groups just what the other threads are)
// leaves the others as they were: one that never acted as anyone is not taken for a thread
// started while it did, and its Logoff gives it neither that thread's capabilities nor its groups.
TEST(ThreadCredentials, ActingAsAnAccountOfIdZeroLeavesThreadsThatActAsThemselvesAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  platform::posix::UserIdentity root;
  ASSERT_EQ(platform::posix::LookUpIdentity("root", &root), static_cast<DWORD>(ERROR_SUCCESS));
  auto asRootsLogin = [&root] {
    return syscall(SYS_setgroups, root.groups.size(), root.groups.data()) == 0;
  };
  const StartingIdentity loggingOn[] = {
      {"AsTheProcess", &AsTheProcess},
      {"AsRootWithGroupsOfItsOwn", &AsRootWithGroupsOfItsOwn},
  };
  for (const StartingIdentity& c : loggingOn) {
    SCOPED_TRACE(c.name);
    DWORD taken = 1, reverted = 1;
    std::thread([&] {
      if (!asRootsLogin() || !c.enter()) return;
      taken = platform::posix::TakeOnIdentity(root);
      reverted = platform::posix::ReturnToOwnIdentity();
    }).join();
    ASSERT_EQ(taken, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(reverted, static_cast<DWORD>(ERROR_SUCCESS));

    bool entered = false;
    ThreadIdentity before, after;
    std::string acting = "(not asked)";
    LONG logoff = -1;
    std::thread([&] {
      entered = asRootsLogin() && AsRootWithALoweredEffectiveSet();
      before = ReadThreadIdentity();
      acting = platform::posix::ActingAccountName();
      CSecurity security;
      if (security.Construct() != S_OK) return;
      security.FinalConstruct();
      security.Logoff(&logoff);
      after = ReadThreadIdentity();
    }).join();
    ASSERT_TRUE(entered);
    EXPECT_EQ(acting, "") << "a thread that never acted as anyone";
    EXPECT_EQ(logoff, 1);
    EXPECT_EQ(after, before);
  }
}

// One object, several threads logging on and off through it at once, with the real PAM check
// and per-thread credentials: each thread acts as the user between its own Logon and Logoff
// whatever the others do, its Logoff brings back only itself, and no token is left held. Run
// under ThreadSanitizer by the linux-tsan preset.
TEST_F(SecurityOverPam, OverlappingLogonsAndLogoffsOnOneObjectKeepEachThreadToItself) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  const uid_t self = geteuid();
  const gid_t selfGroup = getegid();
  const std::vector<gid_t> selfGroups = ThreadGroups();
  std::atomic<int> waiting{kThreads};
  std::atomic<int> logons{0}, wrongIdentity{0}, notBack{0}, failedCalls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const platform::UniqueBstr u = Bstr(user_->name()), p = Bstr(user_->password());
        LONG success = -1;
        if (security_.Logon(u.get(), nullptr, p.get(), &success) != S_OK) ++failedCalls;
        if (success == 1) {
          ++logons;
          if (geteuid() != user_->uid() || getegid() != user_->gid()) ++wrongIdentity;
        }
        BSTR text = nullptr;
        if (security_.GetErrorString(&text) == S_OK) platform::automation().SysFreeString(text);
        success = -1;
        if (security_.Logoff(&success) != S_OK || success != 1) ++failedCalls;
        if (geteuid() != self || getegid() != selfGroup || ThreadGroups() != selfGroups) ++notBack;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failedCalls.load(), 0);
  EXPECT_EQ(logons.load(), kThreads * kRounds) << "a logon failed: " << ErrorString();
  EXPECT_EQ(wrongIdentity.load(), 0) << "a thread did not act as the user after its own logon";
  EXPECT_EQ(notBack.load(), 0) << "a thread was not itself again after its own logoff";
  EXPECT_FALSE(security_.holdsToken());
  EXPECT_EQ(geteuid(), self) << "this thread was never changed";
}

// The delay that PAM gives a failed check (pam_unix asks for about 2 s) holds back only the
// caller whose check failed: a right password given on another thread meanwhile is checked at
// once, not after that delay.
TEST_F(SecurityOverPam, AFailedLogonsDelayHoldsBackOnlyItsOwnCaller) {
  std::atomic<bool> failedOneReturned{false};
  std::thread failing([&] {
    CSecurity other;
    ASSERT_EQ(other.Construct(), S_OK);
    other.FinalConstruct();
    const platform::UniqueBstr u = Bstr(user_->name()), p = Bstr(u"not the password");
    LONG success = -1;
    EXPECT_EQ(other.Logon(u.get(), nullptr, p.get(), &success), S_OK);
    EXPECT_EQ(success, 0);
    failedOneReturned = true;
  });
  // Time for the failing check to start: it is then in its check or in its delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  EXPECT_FALSE(failedOneReturned.load()) << "the right password waited for the failed check's delay";
  EXPECT_EQ(Logoff(), 1);
  failing.join();
}

// The registry store is the process's, as HKEY_CLASSES_ROOT is on Windows whoever the thread acts
// as: a thread that impersonates someone finds the classes and the type library registered for
// the process, not a store of its own under the impersonated user's id.
TEST_F(SecurityOverPam, AnImpersonatingThreadUsesTheProcessRegistryStore) {
  struct ScopedUnset {
    const char* name;
    std::optional<std::string> previous;
    explicit ScopedUnset(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) previous = v;
      unsetenv(n);
    }
    ~ScopedUnset() {
      if (previous) setenv(name, previous->c_str(), 1);
    }
  } noSetting{"TESSARINE_REGISTRY"};
  const std::string own = platform::posix::RegistryStoreLocation();

  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  ASSERT_EQ(geteuid(), user_->uid());
  EXPECT_EQ(platform::posix::RegistryStoreLocation(), own);
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(platform::posix::RegistryStoreLocation(), own);
}

// A process whose first use of the registry store comes while a thread impersonates someone
// who may read the store's file but not write it (an in-process host that made its objects
// itself, then logged a user on): the thread reads the store, and the process, itself again,
// writes it as before.
TEST_F(SecurityOverPam, AStoreFirstOpenedByAnImpersonatingThreadIsReadThenWrittenByTheProcess) {
  char pattern[] = "/tmp/tessarine-store-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  struct Folder {
    std::filesystem::path path;
    ~Folder() { std::filesystem::remove_all(path); }
  } folder{pattern};
  std::filesystem::permissions(folder.path, std::filesystem::perms(0755));
  struct ScopedSetting {
    std::optional<std::string> previous;
    ScopedSetting() {
      if (const char* v = std::getenv("TESSARINE_REGISTRY")) previous = v;
    }
    void Set(const std::string& value) { setenv("TESSARINE_REGISTRY", value.c_str(), 1); }
    ~ScopedSetting() {
      if (previous)
        setenv("TESSARINE_REGISTRY", previous->c_str(), 1);
      else
        unsetenv("TESSARINE_REGISTRY");
    }
  } setting;
  auto& registry = platform::registry();
  auto create = [&](const char16_t* name) {
    HKEY key = nullptr;
    const LONG error =
        registry.RegCreateKeyExW(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (key != nullptr) registry.RegCloseKey(key);
    return error;
  };
  // The process writes the store under another spelling of its file's name, so that this
  // process's connection to the file by its own name is first made below.
  setting.Set(folder.path.string() + "/./registry.db");
  ASSERT_EQ(create(u"Probe"), ERROR_SUCCESS);
  setting.Set(folder.path.string() + "/registry.db");

  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  ASSERT_EQ(geteuid(), user_->uid());
  HKEY probe = nullptr;
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Probe", 0, KEY_READ, &probe), ERROR_SUCCESS);
  if (probe != nullptr) registry.RegCloseKey(probe);
  EXPECT_EQ(Logoff(), 1);

  EXPECT_EQ(create(u"Other"), ERROR_SUCCESS) << "the process itself writes its store";
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Probe", 0, KEY_READ, &probe), ERROR_SUCCESS);
  if (probe != nullptr) registry.RegCloseKey(probe);
}

// The account's state, as account management reports it, gives the code Windows gives.
struct AccountState {
  const char* name;
  std::vector<std::string> set;
  std::vector<std::string> undo;
  DWORD code;
};

TEST_F(SecurityOverPam, AccountStatesGiveTheirWindowsCodes) {
  const AccountState cases[] = {
      {"Expired", {"/usr/sbin/usermod", "-e", "1"}, {"/usr/sbin/usermod", "-e", ""}, ERROR_ACCOUNT_EXPIRED},
      // An administrator's demand for a new password, as "must change at next logon" on Windows.
      {"PasswordMustChange",
       {"/usr/bin/chage", "-d", "0"},
       {"/usr/bin/chage", "-d", "-1"},
       ERROR_PASSWORD_MUST_CHANGE},
      // A password older than its maximum age.
      {"PasswordTooOld",
       {"/usr/bin/chage", "-d", "2000-01-01", "-M", "1"},
       {"/usr/bin/chage", "-d", "-1", "-M", "-1"},
       ERROR_PASSWORD_EXPIRED},
      {"Locked", {"/usr/sbin/usermod", "-L"}, {"/usr/sbin/usermod", "-U"}, ERROR_LOGON_FAILURE},
  };
  for (const AccountState& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(user_->Change(c.set));
    EXPECT_EQ(Logon(user_->name(), user_->password()), 0);
    EXPECT_EQ(security_.lastError(), c.code);
    EXPECT_FALSE(security_.holdsToken());
    ASSERT_TRUE(user_->Change(c.undo));
    EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "undone: " << ErrorString();
    EXPECT_EQ(Logoff(), 1);
  }
}

// A change to the account while its user is logged on (a new password, a lock) holds from the
// next logon on, made on the same object while the thread still acts as the user: that logon
// fails as Windows' does, the thread keeps acting as the user until the logoff, and once the
// change is undone the next logon works.
TEST_F(SecurityOverPam, AnAccountChangedWhileLoggedOnCountsFromTheNextLogon) {
  const AccountState cases[] = {
      {"PasswordChanged", {"/usr/sbin/usermod", "-p", "$6$tsrchanged$notthepassword"}, {}, ERROR_LOGON_FAILURE},
      {"Locked", {"/usr/sbin/usermod", "-L"}, {"/usr/sbin/usermod", "-U"}, ERROR_LOGON_FAILURE},
      {"Expired", {"/usr/sbin/usermod", "-e", "1"}, {"/usr/sbin/usermod", "-e", ""}, ERROR_ACCOUNT_EXPIRED},
  };
  ProcessThread process;
  for (const AccountState& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
    bool changed = false;
    process.Run([&] { changed = user_->Change(c.set); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(Logon(user_->name(), user_->password()), 0);
    EXPECT_EQ(security_.lastError(), c.code) << ErrorString();
    EXPECT_FALSE(security_.holdsToken());
    EXPECT_EQ(geteuid(), user_->uid()) << "a failed logon leaves the thread as the user it acted as";
    EXPECT_EQ(Logoff(), 1);
    EXPECT_EQ(geteuid(), getuid());
    ASSERT_TRUE(c.undo.empty() ? user_->RestorePassword() : user_->Change(c.undo));
    EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "undone: " << ErrorString();
    EXPECT_EQ(Logoff(), 1);
  }
}

// An account deleted while its user is logged on: a second logon as it fails, and the logoff
// still brings the thread back to itself, with its own groups; the deleted account can no longer log on, and another account
// logs on through the same object as before.
TEST_F(SecurityOverPam, ALogoffAfterTheAccountIsDeletedStillRevertsTheThread) {
  std::string problem;
  const std::unique_ptr<ThrowawayUser> doomed = ThrowawayUser::Create(&problem);
  ASSERT_NE(doomed, nullptr) << problem;
  const std::vector<gid_t> groups = ThreadGroups();
  ProcessThread process;
  ASSERT_EQ(Logon(doomed->name(), doomed->password()), 1) << ErrorString();
  ASSERT_EQ(geteuid(), doomed->uid());
  // -f: the account is in use, by this thread.
  bool deleted = false;
  process.Run([&] { deleted = doomed->Change({"/usr/sbin/userdel", "-f"}); });
  EXPECT_TRUE(deleted);
  // A logon made now is checked as the process, and fails; the thread acts as the account still.
  EXPECT_EQ(Logon(doomed->name(), doomed->password()), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE) << ErrorString();
  EXPECT_EQ(geteuid(), doomed->uid());

  EXPECT_EQ(Logoff(), 1) << ErrorString();
  EXPECT_EQ(geteuid(), getuid());
  EXPECT_EQ(getegid(), getgid());
  EXPECT_EQ(ThreadGroups(), groups);

  EXPECT_EQ(Logon(doomed->name(), doomed->password()), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE) << ErrorString();
  EXPECT_EQ(geteuid(), getuid());
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  EXPECT_EQ(geteuid(), user_->uid());
  EXPECT_EQ(Logoff(), 1);
}

// An account without a password is refused, as the logon service of Windows refuses a blank
// password: as an account restriction when the blank password is given, as a wrong password
// otherwise.
TEST_F(SecurityOverPam, AnAccountWithoutAPasswordIsRestricted) {
  struct Given {
    const char* name;
    std::u16string password;
    DWORD code;
  };
  const Given cases[] = {
      {"BlankPassword", u"", ERROR_ACCOUNT_RESTRICTION},
      {"ItsFormerPassword", user_->password(), ERROR_LOGON_FAILURE},
  };
  ASSERT_TRUE(user_->Change({"/usr/bin/passwd", "-d"}));
  for (const Given& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Logon(user_->name(), c.password), 0);
    EXPECT_EQ(security_.lastError(), c.code) << ErrorString();
    EXPECT_FALSE(security_.holdsToken());
    EXPECT_EQ(geteuid(), getuid());
  }
  ASSERT_TRUE(user_->RestorePassword());
  EXPECT_EQ(Logon(user_->name(), u""), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE) << "a blank password for an account that has one";
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "restored: " << ErrorString();
}

// The PAM service is a setting; a scoped value of TESSARINE_PAM_SERVICE.
class ScopedPamService {
 public:
  explicit ScopedPamService(const std::string& name) { setenv("TESSARINE_PAM_SERVICE", name.c_str(), 1); }
  ~ScopedPamService() { unsetenv("TESSARINE_PAM_SERVICE"); }
};

TEST_F(SecurityOverPam, TheConfiguredPamServiceDecides) {
  RemoveStaleServices();
  // A service of our own for this run that lets nobody on.
  const std::string name = "tessarine-test-deny-" + std::to_string(getpid());
  const ServiceFile file{"/etc/pam.d/" + name};
  {
    std::ofstream out(file.path);
    out << "auth required pam_deny.so\naccount required pam_deny.so\n";
  }
  {
    ScopedPamService use(name);
    EXPECT_EQ(Logon(user_->name(), user_->password()), 0);
    EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE);
  }
  std::filesystem::remove(file.path);
  {
    ScopedPamService use("../" + name);
    EXPECT_EQ(Logon(user_->name(), user_->password()), 0);
    EXPECT_EQ(security_.lastError(), ERROR_NO_LOGON_SERVERS)
        << "a service names a file under /etc/pam.d only";
  }
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "the default service: " << ErrorString();
}

// The service's configuration changed while a user is logged on: the next logon on the same
// object is checked by the configuration as it is then, the logoff needs none, and the logon
// after the configuration is put back works.
TEST_F(SecurityOverPam, AServiceChangedWhileLoggedOnDecidesTheNextLogon) {
  RemoveStaleServices();
  const std::string name = "tessarine-test-changed-" + std::to_string(getpid());
  const ServiceFile file{"/etc/pam.d/" + name};
  ProcessThread process;  // the thread acting as the user may not write /etc/pam.d
  auto configure = [&](const char* lines) {
    process.Run([&] { std::ofstream(file.path) << lines; });
  };
  const char* unix = "auth required pam_unix.so\naccount required pam_unix.so\n";
  configure(unix);
  ScopedPamService use(name);
  ASSERT_EQ(Logon(user_->name(), user_->password()), 1) << ErrorString();
  configure("auth required pam_deny.so\naccount required pam_deny.so\n");
  EXPECT_EQ(Logon(user_->name(), user_->password()), 0);
  EXPECT_EQ(security_.lastError(), ERROR_LOGON_FAILURE) << ErrorString();
  EXPECT_EQ(geteuid(), user_->uid());
  EXPECT_EQ(Logoff(), 1);
  EXPECT_EQ(geteuid(), getuid());
  configure(unix);
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "put back: " << ErrorString();
  EXPECT_EQ(Logoff(), 1);
}

// A service that lets accounts without a password on with a blank one (pam_unix's nullok)
// still does not let such an account on here: Windows refuses a blank password.
TEST_F(SecurityOverPam, ABlankPasswordIsRefusedAlsoWhereTheServiceAllowsOne) {
  RemoveStaleServices();
  const std::string name = "tessarine-test-nullok-" + std::to_string(getpid());
  const ServiceFile file{"/etc/pam.d/" + name};
  {
    std::ofstream out(file.path);
    out << "auth required pam_unix.so nullok\naccount required pam_unix.so\n";
  }
  ASSERT_TRUE(user_->Change({"/usr/bin/passwd", "-d"}));
  {
    ScopedPamService use(name);
    EXPECT_EQ(Logon(user_->name(), u""), 0);
    EXPECT_EQ(security_.lastError(), ERROR_ACCOUNT_RESTRICTION) << ErrorString();
    EXPECT_FALSE(security_.holdsToken());
    EXPECT_EQ(geteuid(), getuid());
    EXPECT_EQ(Logoff(), 1);  // a logon let through leaves the thread as the user: it comes back
  }
  ASSERT_TRUE(user_->RestorePassword());
  EXPECT_EQ(Logon(user_->name(), user_->password()), 1) << "restored: " << ErrorString();
  EXPECT_EQ(Logoff(), 1);  // as the user, the thread could not remove the service's file
}

}  // namespace
}  // namespace tessarine
