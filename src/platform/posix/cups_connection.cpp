#include "cups_connection.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace tessarine::platform::posix {
namespace {

// How long connecting may take.
constexpr int kConnectMilliseconds = 30000;

int GiveUpWaiting(http_t*, void* gaveUp) {
  if (gaveUp != nullptr) *static_cast<bool*>(gaveUp) = true;
  return 0;
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

NoPasswordPrompt::NoPasswordPrompt() noexcept { cupsSetPasswordCB2(NoPassword, nullptr); }
NoPasswordPrompt::~NoPasswordPrompt() { cupsSetPasswordCB2(nullptr, nullptr); }

QuietBrokenPipe::QuietBrokenPipe() noexcept {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  if (sigpending(&pending) == 0) pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
  blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &previous_) == 0 && sigismember(&previous_, SIGPIPE) == 0;
}

QuietBrokenPipe::~QuietBrokenPipe() {
  if (!blocked_) return;
  const int savedErrno = errno;
  if (!pendingBefore_) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    for (;;) {
      const int taken = sigtimedwait(&pipe, nullptr, &now);
      if (taken != SIGPIPE && !(taken < 0 && errno == EINTR)) break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  errno = savedErrno;
}

UniqueHttp ConnectToScheduler(double silenceSeconds, bool* gaveUp) noexcept {
  UniqueHttp http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds, nullptr));
  if (http) httpSetTimeout(http.get(), silenceSeconds, GiveUpWaiting, gaveUp);
  return http;
}

}  // namespace tessarine::platform::posix
