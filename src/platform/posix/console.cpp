#include "../console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "../secret_line.h"

namespace tessarine::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void UseBinaryStandardStreams() noexcept {}

void WriteText(std::FILE* stream, const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

const char* TerminalEndOfInputKeys() noexcept {
  return ::isatty(STDIN_FILENO) ? "Ctrl-D at the start of a line" : nullptr;
}

bool ReadWholeFile(const std::string& path, std::size_t mostBytes, std::string& bytes, std::string& problem) {
  const bool standardInput = path == "-";
  const int file = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct Close {
    int file;
    bool own;
    ~Close() {
      if (own) ::close(file);
    }
  } close{file, !standardInput};
  const std::string tooLarge = "larger than " + std::to_string(mostBytes) + " bytes";
  struct stat info {};
  if (::fstat(file, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      problem = std::strerror(EISDIR);
      return false;
    }
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > mostBytes) {
      problem = tooLarge;
      return false;
    }
  }
  try {
    bytes.clear();
    // A regular file is read into a string of its size, so it is not copied as it grows.
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    while (true) {
      const ssize_t got = ::read(file, chunk, sizeof chunk);
      if (got == 0) return true;
      if (got < 0) {
        if (errno == EINTR) continue;
        problem = std::strerror(errno);
        return false;
      }
      if (static_cast<std::size_t>(got) > mostBytes - bytes.size()) {
        problem = tooLarge;
        return false;
      }
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    problem = "not enough memory to read it";
    return false;
  }
}

namespace {

// The terminal's settings while echo is off, for a signal that ends the program at the prompt.
termios echoing{};
volatile std::sig_atomic_t echoIsOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal back, then ends the program as the signal would have.
extern "C" void RestoreEchoAndEnd(int signal) {
  if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Turns the terminal's echo off for its lifetime; a signal that ends the program meanwhile
// turns it on again first.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &echoing) != 0) return;
    termios quiet = echoing;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndEnd;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &restore, &saved_[i]);
    installed_ = true;
    echoIsOff = 1;
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (!installed_) return;
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
    echoIsOff = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &saved_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction saved_[std::size(kEndingSignals)] {};
  bool installed_ = false;
  bool active_ = false;
};

}  // namespace

bool ReadSecretLine(const char* prompt, bool fromStandardInput, std::string& secret) {
  const auto next = []() -> int {
    unsigned char c = 0;
    while (true) {
      const ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got == 1) return c;
      if (got < 0 && errno == EINTR) continue;
      return -1;
    }
  };
  if (!fromStandardInput && ::isatty(STDIN_FILENO)) {
    // Echo goes off before the prompt shows, so that nothing typed after it is ever echoed.
    EchoOff quiet;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    if (ReadSecretBytes(next, secret)) return true;
    std::fputs("\n", stderr);  // end of input typed at the prompt: no line end was echoed
    return false;
  }
  return ReadSecretBytes(next, secret);
}

void WipeSecret(void* memory, std::size_t size) noexcept {
  if (memory != nullptr) explicit_bzero(memory, size);
}

void EraseSecret(std::string& secret) noexcept {
  secret.resize(secret.capacity());
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tessarine::platform
