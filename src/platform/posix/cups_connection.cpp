#include "cups_connection.h"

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

UniqueHttp ConnectToScheduler(double silenceSeconds, bool* gaveUp) noexcept {
  UniqueHttp http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds, nullptr));
  if (http) httpSetTimeout(http.get(), silenceSeconds, GiveUpWaiting, gaveUp);
  return http;
}

}  // namespace tessarine::platform::posix
