// A connection of its own to the scheduler (the one CUPS_SERVER, or CUPS's own setting, names),
// with time limits: a scheduler that takes the connection and never answers is given up on,
// where libcups' default connection would wait for minutes.
#pragma once

#include <cups/cups.h>
#include <signal.h>

#include <memory>

namespace tessarine::platform::posix {

struct HttpClose {
  void operator()(http_t* http) const noexcept { httpClose(http); }
};
using UniqueHttp = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const noexcept { ippDelete(ipp); }
};
using UniqueIpp = std::unique_ptr<ipp_t, IppDelete>;

// How long a scheduler may stay silent, at any point of an answer, before a request gives up.
// A job's data may wait while the scheduler spools; a listing's answer comes at once, and the
// listing makes two requests.
constexpr double kJobSilenceSeconds = 30.0;
constexpr double kListingSilenceSeconds = 10.0;

// While one lives, a scheduler that asks the calling thread's requests for a password (a policy
// with AuthType Basic where peer credentials do not count) gets none, and the request fails as
// unauthenticated. libcups' own answer is to ask on the terminal and wait for the password there,
// which would stop the caller inside a print or list call, with a prompt that it never sees where
// it has no console. libcups keeps its password callback per thread and does not tell it, so the
// thread then has libcups' default one again.
class NoPasswordPrompt {
 public:
  NoPasswordPrompt() noexcept;
  ~NoPasswordPrompt();
  NoPasswordPrompt(const NoPasswordPrompt&) = delete;
  NoPasswordPrompt& operator=(const NoPasswordPrompt&) = delete;
};

// While one lives, a connection that the scheduler closes while the calling thread writes to it
// fails the write instead of raising SIGPIPE, whose default disposition ends the process: the
// host's, which need not ignore it. libcups writes with plain send(), and ignores SIGPIPE only
// once, when it starts (a host may set its dispositions again afterwards). The signal is held
// back for this thread alone, and one that its writes raised meanwhile is taken away before the
// thread's mask is given back; one that was already pending stays the host's.
class QuietBrokenPipe {
 public:
  QuietBrokenPipe() noexcept;
  ~QuietBrokenPipe();
  QuietBrokenPipe(const QuietBrokenPipe&) = delete;
  QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

 private:
  sigset_t previous_{};
  bool blocked_ = false;       // this guard blocked it (it was not blocked already)
  bool pendingBefore_ = false;  // one was already pending for the thread or the process
};

// Null when the scheduler cannot be reached. With `gaveUp`, *gaveUp becomes true when a request
// on the connection gives up on a silent scheduler (it is not touched otherwise).
UniqueHttp ConnectToScheduler(double silenceSeconds, bool* gaveUp = nullptr) noexcept;

}  // namespace tessarine::platform::posix
