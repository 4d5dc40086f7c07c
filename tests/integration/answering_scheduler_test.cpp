// The printer enumeration against schedulers on loopback that answer in ways the real one cannot
// be made to (answering-scheduler.py): each transfer form of an answer, one cut short, ones that
// ask for a password or TLS, a large one, and two schedulers that differ only in their port.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "platform/posix/last_error.h"
#include "platform/profile.h"
#include "platform/spooler.h"

namespace tessarine {
namespace {

using platform::posix::LastError;

// answering-scheduler.py in MODE with QUEUES, ended with the test.
class AnsweringScheduler {
 public:
  AnsweringScheduler(const std::string& mode, const std::vector<std::string>& queues) {
    const char* script = std::getenv("TESSARINE_ANSWERING_SCHEDULER");
    if (script == nullptr) return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes it along
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(script),
                              const_cast<char*>(mode.c_str())};
      for (const auto& q : queues) argv.push_back(const_cast<char*>(q.c_str()));
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* port = fdopen(out[0], "r");
    char line[32] = {};
    if (port != nullptr && std::fgets(line, sizeof line, port) != nullptr && std::atoi(line) > 0)
      server_ = "127.0.0.1:" + std::to_string(std::atoi(line));
    if (port != nullptr) std::fclose(port);
  }
  ~AnsweringScheduler() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  AnsweringScheduler(const AnsweringScheduler&) = delete;
  AnsweringScheduler& operator=(const AnsweringScheduler&) = delete;
  // CUPS_SERVER's value for it; empty when it did not start.
  const std::string& server() const { return server_; }

 private:
  pid_t pid_ = -1;
  std::string server_;
};

// Points this thread's libcups at `server` (libcups keeps the server it found per thread).
void UseScheduler(const std::string& server) {
  setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(nullptr);
}

struct Listing {
  bool ok = false;
  DWORD code = 0;
  std::vector<std::string> names;
};

// One printer list's calls in the family: the sizing call and the filling call.
Listing List(bool wide) {
  Listing listing;
  DWORD needed = 0, returned = 0;
  auto enumerate = [wide](BYTE* block, DWORD size, DWORD* needed, DWORD* returned) {
    return wide ? platform::spooler().EnumPrintersW(6, nullptr, 4, block, size, needed, returned)
                : platform::spooler().EnumPrintersA(2, nullptr, 5, block, size, needed, returned);
  };
  enumerate(nullptr, 0, &needed, &returned);
  if (needed == 0) {
    listing.code = LastError();
    return listing;
  }
  std::vector<BYTE> block(needed);
  listing.ok = enumerate(block.data(), needed, &needed, &returned) != FALSE;
  listing.code = LastError();
  for (DWORD i = 0; listing.ok && i < returned; ++i) {
    if (wide)
      listing.names.push_back(
          core::Utf16ToUtf8(reinterpret_cast<const PRINTER_INFO_4W*>(block.data())[i].pPrinterName));
    else
      listing.names.push_back(reinterpret_cast<const PRINTER_INFO_5A*>(block.data())[i].pPrinterName);
  }
  return listing;
}

struct AnswerCase {
  const char* mode;
  bool ok;
  DWORD code;  // when not ok
};

class AnswerForms : public testing::TestWithParam<AnswerCase> {};

// However the answer travels, the queues come as the scheduler gave them; an answer that is cut
// short, or refused, leaves the code that says why.
TEST_P(AnswerForms, GiveTheQueuesOrTheCodeOfTheFailure) {
  const AnswerCase& c = GetParam();
  AnsweringScheduler scheduler(c.mode, {"First", "Second"});
  ASSERT_FALSE(scheduler.server().empty());
  UseScheduler(scheduler.server());
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    const Listing listing = List(wide);
    EXPECT_EQ(listing.ok, c.ok) << listing.code;
    if (c.ok)
      EXPECT_EQ(listing.names, (std::vector<std::string>{"First", "Second"}));
    else
      EXPECT_EQ(listing.code, c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Schedulers, AnswerForms,
                         testing::Values(AnswerCase{"length", true, 0}, AnswerCase{"chunked", true, 0},
                                         AnswerCase{"close", true, 0}, AnswerCase{"continue", true, 0},
                                         AnswerCase{"cut", false, RPC_S_SERVER_UNAVAILABLE},
                                         AnswerCase{"unauthorized", false, ERROR_ACCESS_DENIED},
                                         AnswerCase{"upgrade", false, RPC_S_SERVER_UNAVAILABLE},
                                         AnswerCase{"forbidden", false, ERROR_ACCESS_DENIED}),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.mode);
                         });

// An answer many times the size of the first read: every queue, in order.
TEST(LargeAnswer, HoldsEveryQueueInOrder) {
  constexpr int kQueues = 20000;
  AnsweringScheduler scheduler("many:" + std::to_string(kQueues), {});
  ASSERT_FALSE(scheduler.server().empty());
  UseScheduler(scheduler.server());
  const Listing listing = List(true);
  ASSERT_TRUE(listing.ok) << listing.code;
  ASSERT_EQ(listing.names.size(), static_cast<std::size_t>(kQueues));
  EXPECT_EQ(listing.names.front(), "q0000000");
  EXPECT_EQ(listing.names[12345], "q0012345");
  EXPECT_EQ(listing.names.back(), "q0019999");
}

// A listing is kept for the scheduler that gave it: one on the same host at another port is
// another scheduler, and the filling call after a thread turned to it is answered by that one.
TEST(KeptListing, ServesOnlyTheSchedulerAtTheSamePort) {
  AnsweringScheduler first("length", {"First", "Second"});
  AnsweringScheduler other("length", {"Other"});
  ASSERT_FALSE(first.server().empty());
  ASSERT_FALSE(other.server().empty());
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    UseScheduler(first.server());
    DWORD needed = 0, returned = 0;
    if (wide)
      platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
    else
      platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
    ASSERT_NE(needed, 0u);
    std::vector<BYTE> block(needed);
    UseScheduler(other.server());
    const BOOL filled =
        wide ? platform::spooler().EnumPrintersW(6, nullptr, 4, block.data(), needed, &needed, &returned)
             : platform::spooler().EnumPrintersA(2, nullptr, 5, block.data(), needed, &needed, &returned);
    ASSERT_TRUE(filled) << LastError();
    ASSERT_EQ(returned, 1u);
    const std::string name =
        wide ? core::Utf16ToUtf8(reinterpret_cast<const PRINTER_INFO_4W*>(block.data())[0].pPrinterName)
             : std::string(reinterpret_cast<const PRINTER_INFO_5A*>(block.data())[0].pPrinterName);
    EXPECT_EQ(name, "Other");
  }
}

}  // namespace
}  // namespace tessarine
