// The Security object over the test double of the logon service: its states, the order of its
// logon calls, the codes it saves, and token hand-over when calls overlap.
#include "objects/security.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "double/logon_double.h"
#include "double/system_messages_double.h"
#include "platform/automation.h"
#include "platform/own_forms.h"

namespace tessarine {
namespace {

using testing::CallLog;
using testing::LogonDouble;
using testing::Narrow;
using testing::SystemMessagesDouble;

// The codes each successful operation leaves on the thread, so that a saved code shows which
// call ran last. A failing operation leaves the double's default failure code.
constexpr DWORD kLeftByLogon = 11;
constexpr DWORD kLeftByImpersonation = 22;
constexpr DWORD kLeftByRevert = 33;
// No case in the table expects this code. Seeing it as a saved code would mean the thread's code
// was read after the close instead of after the revert.
constexpr DWORD kLeftByClose = 44;

// Null stays a null BSTR instead of becoming an empty string, because the logon call is expected
// to receive null for an argument that was not given. Each char is widened by itself, which is
// right for the ASCII texts used here.
platform::UniqueBstr Bstr(const char* text) {
  if (text == nullptr) return platform::UniqueBstr();
  std::basic_string<OLECHAR> wide(text, text + std::char_traits<char>::length(text));
  return platform::UniqueBstr(platform::automation().SysAllocString(wide.c_str()));
}

// One call on the object under test. The three strings matter only to a Logon; a Logoff leaves
// them null.
struct Step {
  enum class Kind { Logon, Logoff } kind;
  const char* user = nullptr;
  const char* domain = nullptr;
  const char* password = nullptr;
};

// The password comes before the domain here, unlike in Step and in CSecurity::Logon, so that the
// domain can be left out and default to null.
Step LogonAs(const char* user, const char* password, const char* domain = nullptr) {
  return {Step::Kind::Logon, user, domain, password};
}
Step Logoff() { return {Step::Kind::Logoff}; }

// Runs one step and returns the out value. A refused logon or a failed revert still has to return
// S_OK; the failure is told only by a success of 0. The starting value of -1 shows up in the
// result if a method never writes it.
LONG RunStep(CSecurity& security, const Step& step) {
  LONG success = -1;
  HRESULT hr = E_FAIL;
  if (step.kind == Step::Kind::Logon) {
    const platform::UniqueBstr user = Bstr(step.user), domain = Bstr(step.domain),
                               password = Bstr(step.password);
    hr = security.Logon(user.get(), domain.get(), password.get(), &success);
  } else {
    hr = security.Logoff(&success);
  }
  EXPECT_EQ(hr, S_OK);
  return success;
}

class SecurityTest : public ::testing::Test {
 protected:
  SecurityTest() {
    logon_.AddAccount("alice", "alice-secret");
    logon_.AddAccount("bob", "bob-secret");
    logon_.SetSuccessCode("LogonUserW", kLeftByLogon);
    logon_.SetSuccessCode("ImpersonateLoggedOnUser", kLeftByImpersonation);
    logon_.SetSuccessCode("RevertToSelf", kLeftByRevert);
    logon_.SetSuccessCode("CloseHandle", kLeftByClose);
    // The messages end in a line break, while the tests expect the error text without one, so they
    // also check that it is trimmed.
    messages_.SetMessage(0, "The operation completed successfully.\r\n");
    messages_.SetMessage(ERROR_LOGON_FAILURE, "The user name or password is incorrect.\r\n");
    messages_.SetLastError(0);
  }
  ~SecurityTest() override {
    // Impersonation outlives the objects; the next test starts on a thread that is itself.
    logon_.RevertToSelf();
  }

  // Construct has to succeed before FinalConstruct is called. The object is built by hand here, so
  // each test also decides when it is destroyed.
  std::unique_ptr<CSecurity> NewSecurity() {
    auto security = std::make_unique<CSecurity>();
    EXPECT_EQ(security->Construct(), S_OK);
    security->FinalConstruct();
    return security;
  }

  // The caller owns the string that GetErrorString hands out; the wrapper frees it once the text
  // has been copied.
  std::string ErrorString(CSecurity& security) {
    BSTR text = nullptr;
    EXPECT_EQ(security.GetErrorString(&text), S_OK);
    platform::UniqueBstr owned(text);
    return Narrow(owned.get());
  }

  // The order of these members matters. The logs come first because the doubles are built on them,
  // and use_ comes last, so it is destroyed before the doubles its pointers lead to. Message calls
  // have a log of their own, which keeps them out of the call lists compared for logons.
  CallLog log_;
  CallLog messageLog_;
  LogonDouble logon_{log_};
  SystemMessagesDouble messages_{messageLog_};
  platform::ScopedServices use_{[this] {
    platform::Services s;
    s.logonService = &logon_;
    s.systemMessages = &messages_;
    return s;
  }()};
};

// ---------------------------------------------------------------------------------------------
// The state table: each case runs its steps on a new object on this thread.

struct PlannedFailure {
  const char* operation;
  int occurrence;
};

// One row of the table. The successes hold one value per step, and the token count, saved code and
// identity are those after the last step, while the object is still alive.
struct StateCase {
  const char* name;
  std::vector<PlannedFailure> failures;
  std::vector<Step> steps;
  std::vector<LONG> successes;
  bool holdsToken;
  long openTokens;
  DWORD lastError;
  const char* identity;  // whom the thread acts as afterwards; "" for itself
  // The exact calls in order. The "as=" part is whom the thread acted as during the call, and the
  // number after # tells tokens apart: bob#2 is the second token issued in its case.
  std::vector<std::string> calls;
};

// Two orders show in these rows. A second logon closes the old token before it calls LogonUserW,
// so when that call fails the object is left empty, and since nothing reverts in between, the call
// runs as alice. A logoff reverts first and closes second, yet the saved code is the revert's 33
// and not the close's 44. If the revert fails, the token is closed all the same and the thread
// goes on as alice.
const StateCase kStateCases[] = {
    {"LogonAndImpersonationSucceedImpersonating",
     {},
     {LogonAs("alice", "alice-secret", ".")},
     {1},
     true,
     1,
     kLeftByImpersonation,
     "alice",
     {"LogonUserW(alice,.,2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)"}},
    {"WrongPasswordLeavesEmptyAndIdentityUnchanged",
     {},
     {LogonAs("alice", "not-her-secret")},
     {0},
     false,
     0,
     ERROR_LOGON_FAILURE,
     "",
     {"LogonUserW(alice,(null),2,0,as=self)"}},
    {"NullStringsReachTheLogonCallAsNull",
     {},
     {LogonAs(nullptr, nullptr, nullptr)},
     {0},
     false,
     0,
     ERROR_LOGON_FAILURE,
     "",
     {"LogonUserW((null),(null),2,0,as=self)"}},
    {"ImpersonationFailureKeepsTheTokenAndSavesItsCode",
     {{"ImpersonateLoggedOnUser", 1}},
     {LogonAs("alice", "alice-secret")},
     {0},
     true,
     1,
     ERROR_PRIVILEGE_NOT_HELD,
     "",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)"}},
    {"LogoffClosesTheTokenKeptAfterImpersonationFailed",
     {{"ImpersonateLoggedOnUser", 1}},
     {LogonAs("alice", "alice-secret"), Logoff()},
     {0, 1},
     false,
     0,
     kLeftByRevert,
     "",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "RevertToSelf",
      "CloseHandle(alice#1)"}},
    {"SecondLogonClosesTheFirstTokenAndRunsAsTheFirstUser",
     {},
     {LogonAs("alice", "alice-secret"), LogonAs("bob", "bob-secret")},
     {1, 1},
     true,
     1,
     kLeftByImpersonation,
     "bob",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "CloseHandle(alice#1)",
      "LogonUserW(bob,(null),2,0,as=alice)", "ImpersonateLoggedOnUser(bob#2)"}},
    {"FailedSecondLogonLeavesEmptyAndTheThreadStillImpersonating",
     {},
     {LogonAs("alice", "alice-secret"), LogonAs("bob", "wrong")},
     {1, 0},
     false,
     0,
     ERROR_LOGON_FAILURE,
     "alice",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "CloseHandle(alice#1)",
      "LogonUserW(bob,(null),2,0,as=alice)"}},
    {"LogoffOnANewObjectRevertsAndClosesNothing",
     {},
     {Logoff()},
     {1},
     false,
     0,
     kLeftByRevert,
     "",
     {"RevertToSelf"}},
    {"LogoffRevertsThenClosesAndSavesTheRevertsCode",
     {},
     {LogonAs("alice", "alice-secret"), Logoff()},
     {1, 1},
     false,
     0,
     kLeftByRevert,
     "",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "RevertToSelf",
      "CloseHandle(alice#1)"}},
    {"FailedCloseNeverReachesTheSavedCode",
     {{"CloseHandle", 1}},
     {LogonAs("alice", "alice-secret"), Logoff()},
     {1, 1},
     false,
     0,
     kLeftByRevert,
     "",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "RevertToSelf",
      "CloseHandle(alice#1)"}},
    {"FailedRevertGivesZeroStillClosesAndSavesItsCode",
     {{"RevertToSelf", 1}},
     {LogonAs("alice", "alice-secret"), Logoff()},
     {1, 0},
     false,
     0,
     ERROR_ACCESS_DENIED,
     "alice",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "RevertToSelf",
      "CloseHandle(alice#1)"}},
    {"LogonAfterLogoffStartsAfresh",
     {},
     {LogonAs("alice", "alice-secret"), Logoff(), LogonAs("bob", "bob-secret")},
     {1, 1, 1},
     true,
     1,
     kLeftByImpersonation,
     "bob",
     {"LogonUserW(alice,(null),2,0,as=self)", "ImpersonateLoggedOnUser(alice#1)", "RevertToSelf",
      "CloseHandle(alice#1)", "LogonUserW(bob,(null),2,0,as=self)", "ImpersonateLoggedOnUser(bob#2)"}},
};

TEST_F(SecurityTest, FollowsTheStateTable) {
  for (const StateCase& c : kStateCases) {
    SCOPED_TRACE(c.name);
    // The identity belongs to the thread and not to one double, so it has to be cleared between
    // cases. This comes before the reset so that the revert does not appear among the calls of the
    // case.
    logon_.RevertToSelf();
    log_.Reset();
    LogonDouble fresh(log_);
    // Each case gets its own double so that token numbers start at 1.
    fresh.AddAccount("alice", "alice-secret");
    fresh.AddAccount("bob", "bob-secret");
    fresh.SetSuccessCode("LogonUserW", kLeftByLogon);
    fresh.SetSuccessCode("ImpersonateLoggedOnUser", kLeftByImpersonation);
    fresh.SetSuccessCode("RevertToSelf", kLeftByRevert);
    fresh.SetSuccessCode("CloseHandle", kLeftByClose);
    platform::Services s;
    s.logonService = &fresh;
    platform::ScopedServices use(s);
    // Failures are planned after the reset and before the object exists, so occurrence 1 means the
    // first such call of the case itself and not the revert above.
    for (const PlannedFailure& f : c.failures) log_.FailCall(f.operation, f.occurrence);

    {
      // The inner block ends the object's life before the token checks below it, so they also
      // cover what its destructor closes.
      auto security = NewSecurity();
      std::vector<LONG> successes;
      for (const Step& step : c.steps) successes.push_back(RunStep(*security, step));

      EXPECT_EQ(successes, c.successes);
      EXPECT_EQ(security->holdsToken(), c.holdsToken);
      EXPECT_EQ(fresh.OpenTokens(), c.openTokens);
      EXPECT_EQ(security->lastError(), c.lastError);
      EXPECT_EQ(LogonDouble::CurrentIdentity(), c.identity);
      EXPECT_EQ(log_.Calls(), c.calls);
    }
    // A case that ends with holdsToken true had one open token inside the block; only the
    // destructor can have brought the count to zero.
    EXPECT_EQ(fresh.OpenTokens(), 0) << "the object closes what it holds";
    EXPECT_EQ(fresh.DoubleCloses(), 0);
    EXPECT_EQ(fresh.InvalidCloses(), 0);
    // Some cases end with the thread still acting as a user, for instance after a failed revert,
    // and the object's destruction does not undo that.
    fresh.RevertToSelf();
  }
}

// ---------------------------------------------------------------------------------------------
// Creation, destruction and the error text.

TEST_F(SecurityTest, NewObjectHoldsNothingAndDescribesCodeZero) {
  messages_.SetLastError(1234);  // what the thread left earlier does not reach a new object
  auto security = NewSecurity();
  EXPECT_FALSE(security->holdsToken());
  EXPECT_EQ(security->lastError(), 0u);
  EXPECT_EQ(ErrorString(*security), "The operation completed successfully.");
  EXPECT_TRUE(log_.Calls().empty());
  // Security has no family of its own: its text always comes in the wide form.
  EXPECT_EQ(messageLog_.CountOf("FormatMessageW"), 1u);
  EXPECT_EQ(messageLog_.CountOf("FormatMessageA"), 0u);
}

// As for Printers' GetList and GetErrorString: a direct caller without a place for the out
// value gets E_POINTER, not a crash, and nothing is done or stored.
TEST_F(SecurityTest, MethodsWithoutAPlaceForTheOutValueGiveEPointer) {
  auto security = NewSecurity();
  const platform::UniqueBstr user = Bstr("alice"), password = Bstr("alice-secret");
  // A method that saved the thread's code before checking its out pointer would leave 77 in the
  // object instead of 0.
  messages_.SetLastError(77);
  EXPECT_EQ(security->Logon(user.get(), nullptr, password.get(), nullptr), E_POINTER);
  EXPECT_EQ(security->Logoff(nullptr), E_POINTER);
  EXPECT_EQ(security->GetErrorString(nullptr), E_POINTER);
  EXPECT_TRUE(log_.Calls().empty());
  EXPECT_FALSE(security->holdsToken());
  EXPECT_EQ(security->lastError(), 0u);
}

TEST_F(SecurityTest, DestroyingTheObjectClosesItsTokenAndLeavesTheThreadImpersonating) {
  auto security = NewSecurity();
  ASSERT_EQ(RunStep(*security, LogonAs("alice", "alice-secret")), 1);
  // Forgets the logon's calls, so the list below holds what destruction does and nothing else: one
  // close and no revert.
  log_.Reset();
  security.reset();
  EXPECT_EQ(log_.Calls(), (std::vector<std::string>{"CloseHandle(alice#1)"}));
  EXPECT_EQ(logon_.OpenTokens(), 0);
  EXPECT_EQ(LogonDouble::CurrentIdentity(), "alice");
}

TEST_F(SecurityTest, DestroyingAnEmptyObjectClosesNothing) {
  NewSecurity().reset();
  EXPECT_TRUE(log_.Calls().empty());
}

TEST_F(SecurityTest, WrongPasswordIsDescribedAsALogonFailureAgainAndAgain) {
  auto security = NewSecurity();
  ASSERT_EQ(RunStep(*security, LogonAs("alice", "wrong")), 0);
  EXPECT_EQ(ErrorString(*security), "The user name or password is incorrect.");
  // Asked twice, because reading the text must neither use up the saved code nor replace it.
  EXPECT_EQ(ErrorString(*security), "The user name or password is incorrect.");
  EXPECT_EQ(security->lastError(), ERROR_LOGON_FAILURE);
  EXPECT_FALSE(security->holdsToken());
}

TEST_F(SecurityTest, PasswordIsNeverRecorded) {
  auto security = NewSecurity();
  ASSERT_EQ(RunStep(*security, LogonAs("alice", "alice-secret")), 1);
  // The user name may appear in the log, so the search is for the part that only the password
  // contains.
  for (const std::string& call : log_.Calls()) EXPECT_EQ(call.find("secret"), std::string::npos) << call;
}

// The token belongs to the object and the identity to the thread. A logoff from elsewhere
// therefore closes the token but can only revert the thread it runs on.
TEST_F(SecurityTest, LogoffOnAnotherThreadRevertsThatThreadOnly) {
  auto security = NewSecurity();
  ASSERT_EQ(RunStep(*security, LogonAs("alice", "alice-secret")), 1);
  LONG success = -1;
  // Starts as a value no identity has, so the empty string checked below must have come from the
  // other thread. The join makes both results readable without a lock.
  std::string otherIdentity = "unset";
  std::thread other([&] {
    security->Logoff(&success);
    otherIdentity = LogonDouble::CurrentIdentity();
  });
  other.join();
  EXPECT_EQ(success, 1);
  EXPECT_EQ(otherIdentity, "");
  EXPECT_FALSE(security->holdsToken());
  EXPECT_EQ(LogonDouble::CurrentIdentity(), "alice") << "the first thread goes on impersonating";
}

// ---------------------------------------------------------------------------------------------
// Overlapping calls on one object: every token is closed exactly once and none is leaked. Run
// it under ThreadSanitizer (the linux-tsan preset) to see the hand-over is free of races.

TEST_F(SecurityTest, OverlappingLogonAndLogoffNeverCloseATokenTwice) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  // The system's own messages: the double's message table is for one thread at a time.
  platform::Services s;
  s.systemMessages = &platform::OwnSystemMessages();
  platform::ScopedServices use(s);
  auto security = NewSecurity();
  // Holds the threads back until all of them have been started; otherwise the early ones could
  // finish before the late ones begin, and few calls would overlap.
  std::atomic<bool> go{false};
  std::atomic<int> logonsSucceeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        LONG success = 0;
        // Two rounds in three log on and the third logs off. The thread number shifts the pattern:
        // thread 0 first logs off in round 2, thread 1 in round 1 and thread 2 in round 0, so
        // logons of some threads meet logoffs of others.
        if ((round + t) % 3 != 2) {
          const platform::UniqueBstr user = Bstr(t % 2 ? "alice" : "bob");
          const platform::UniqueBstr password = Bstr(t % 2 ? "alice-secret" : "bob-secret");
          security->Logon(user.get(), nullptr, password.get(), &success);
          // The out value is 1 or 0, so adding it counts the logons that succeeded.
          logonsSucceeded += success;
        } else {
          security->Logoff(&success);
        }
        BSTR text = nullptr;
        // The error text is read in the same loop so that reads of the saved code overlap with the
        // calls that write it.
        if (security->GetErrorString(&text) == S_OK) platform::automation().SysFreeString(text);
      }
      // Each thread reverts its own impersonation before it ends, since no other thread can do
      // that for it.
      LONG reverted = 0;
      security->Logoff(&reverted);
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  // Without one successful logon there would be no token to hand over, and the checks below would
  // pass without testing anything.
  EXPECT_GT(logonsSucceeded.load(), 0);
  EXPECT_EQ(logon_.DoubleCloses(), 0);
  EXPECT_EQ(logon_.InvalidCloses(), 0);
  EXPECT_EQ(logon_.UsesOfClosedTokens(), 0);
  // One object holds at most one token, so more than one open here means that a token was dropped
  // without being closed.
  EXPECT_LE(logon_.OpenTokens(), 1);
  security.reset();
  EXPECT_EQ(logon_.OpenTokens(), 0) << "every token issued was closed";
  // Together with the absence of double closes, equal counts mean one close for each token.
  EXPECT_EQ(log_.CountOf("CloseHandle"), static_cast<std::size_t>(logon_.TokensIssued()));
}

}  // namespace
}  // namespace tessarine
