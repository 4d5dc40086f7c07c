#include "../console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace tessarine::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void UseBinaryStandardStreams() noexcept {}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    bytes = std::move(all).str();
    return !std::cin.bad();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool ReadSecretLine(const char* prompt, bool fromStandardInput, std::string& secret) {
  secret.clear();
  if (!fromStandardInput && ::isatty(STDIN_FILENO)) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    EchoOff quiet;
    return static_cast<bool>(std::getline(std::cin, secret));
  }
  if (!std::getline(std::cin, secret)) return false;
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return true;
}

void EraseSecret(std::string& secret) noexcept {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

}  // namespace tessarine::platform
