#include "throwaway_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string_view>
#include <vector>

namespace tessarine::testing {
namespace {

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kMixed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string RandomText(std::string_view alphabet, std::size_t length) {
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[pick(device)];
  return text;
}

// Runs a program without a shell; `input`, when given, is written to its standard input.
// Its standard output is dropped. True when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string* input) {
  int pipeFds[2] = {-1, -1};
  if (input != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (input != nullptr) dup2(pipeFds[0], STDIN_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (input != nullptr) {
    close(pipeFds[0]);
    const char* p = input->data();
    std::size_t left = input->size();
    while (left > 0) {
      const ssize_t written = write(pipeFds[1], p, left);
      if (written <= 0) break;
      p += written;
      left -= static_cast<std::size_t>(written);
    }
    close(pipeFds[1]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::unique_ptr<ThrowawayUser> ThrowawayUser::Create(std::string* problem) {
  if (geteuid() != 0) {
    *problem = "needs root: the test makes a throw-away local user with useradd and chpasswd";
    return nullptr;
  }
  std::unique_ptr<ThrowawayUser> user(new ThrowawayUser);
  user->name_ = "tsrtest" + RandomText(kLower, 8);
  user->wideName_.assign(user->name_.begin(), user->name_.end());

  if (!RunProgram({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-c", "Tessarine logon test",
                   user->name_},
                  nullptr)) {
    *problem = "useradd failed for " + user->name_;
    return nullptr;
  }
  user->created_ = true;

  // The password reaches chpasswd through a pipe, never a command line or a file.
  std::string password = RandomText(kMixed, 24);
  std::string line = user->name_ + ":" + password + "\n";
  user->password_.assign(password.begin(), password.end());
  explicit_bzero(password.data(), password.size());
  const bool set = RunProgram({"/usr/sbin/chpasswd"}, &line);
  explicit_bzero(line.data(), line.size());
  if (!set) {
    *problem = "chpasswd failed for " + user->name_;
    return nullptr;
  }

  const passwd* entry = getpwnam(user->name_.c_str());
  if (entry == nullptr) {
    *problem = "the new user " + user->name_ + " cannot be found";
    return nullptr;
  }
  user->uid_ = entry->pw_uid;
  user->gid_ = entry->pw_gid;
  return user;
}

bool ThrowawayUser::Change(std::vector<std::string> options) const {
  options.push_back(name_);
  return RunProgram(options, nullptr);
}

ThrowawayUser::~ThrowawayUser() {
  explicit_bzero(password_.data(), password_.size() * sizeof(char16_t));
  if (created_) RunProgram({"/usr/sbin/userdel", name_}, nullptr);
}

}  // namespace tessarine::testing
