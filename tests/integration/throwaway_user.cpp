/*
 * Makes a local Linux account with a random name and password for a test and removes it again when
 * the object goes away. Creation first clears accounts left by dead processes, then runs useradd
 * and chpasswd as child processes and reads the new ids back. The password is held as UTF-16 and
 * turned back into UTF-8 whenever chpasswd needs it again. The account's comment field carries the
 * maker's process id, which is how a later run tells a leftover from an account in use.
 */
#include "throwaway_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

namespace tessarine::testing {
namespace {

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kMixed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string RandomText(std::string_view alphabet, std::size_t length) {
  std::random_device device;
  // Both bounds are inclusive, hence the minus one; an empty alphabet would wrap around to a huge
  // upper bound.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[pick(device)];
  return text;
}

// Runs a program without a shell; `input`, when given, is written to its standard input.
// Its standard output is dropped. True when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string* input) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the started program, which would otherwise hold its
  // own input open and never see its end. The copy that dup2 makes on standard input does not
  // inherit the flag.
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
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 makes the parent return false.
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
    // Must come before waitpid: a program that reads to the end of its input would wait for more
    // while the parent waits for it.
    close(pipeFds[1]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr char kNamePrefix[] = "tsrtest";
constexpr std::string_view kComment = "Tessarine logon test, process ";

// Users that an earlier run made and could not remove (it crashed or was killed): their
// comment names a process that is gone. Runs that go on in parallel keep theirs.
void RemoveStaleUsers() {
  // Names are gathered first and removed after endpwent, so userdel does not change the user
  // database during the walk.
  std::vector<std::string> stale;
  setpwent();
  while (const passwd* entry = getpwent()) {
    if (!std::string_view(entry->pw_name).starts_with(kNamePrefix) || entry->pw_gecos == nullptr) continue;
    const std::string_view comment = entry->pw_gecos;
    if (!comment.starts_with(kComment)) continue;
    const pid_t maker = static_cast<pid_t>(std::atol(entry->pw_gecos + kComment.size()));
    // Signal 0 only probes for the process. A comment without a number parses as 0 and is skipped,
    // and any error but ESRCH leaves the account alone.
    if (maker > 0 && kill(maker, 0) != 0 && errno == ESRCH) stale.emplace_back(entry->pw_name);
  }
  endpwent();
  for (const std::string& name : stale) RunProgram({"/usr/sbin/userdel", name}, nullptr);
}

}  // namespace

std::unique_ptr<ThrowawayUser> ThrowawayUser::Create(std::string* problem) {
  if (geteuid() != 0) {
    *problem = "needs root: the test makes a throw-away local user with useradd and chpasswd";
    return nullptr;
  }
  RemoveStaleUsers();
  std::unique_ptr<ThrowawayUser> user(new ThrowawayUser);
  user->name_ = kNamePrefix + RandomText(kLower, 8);
  user->wideName_.assign(user->name_.begin(), user->name_.end());

  if (!RunProgram({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-c",
                   std::string(kComment) + std::to_string(getpid()), user->name_},
                  nullptr)) {
    *problem = "useradd failed for " + user->name_;
    return nullptr;
  }
  // Set only once useradd has succeeded, so the destructor never deletes an account this object
  // did not make, yet still cleans up when a later step returns early.
  user->created_ = true;

  // The password reaches chpasswd through a pipe, never a command line or a file.
  // It ends in characters beyond ASCII, one of them outside the basic plane, so that a logon
  // shows the password reaches PAM as the same UTF-8 that chpasswd was given.
  std::string password = RandomText(kMixed, 24);
  std::string line = user->name_ + ":" + password + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
  user->password_.assign(password.begin(), password.end());
  // Must spell the same three characters as the UTF-8 bytes above. The last takes two UTF-16
  // units, so the password has 28 units.
  user->password_ += u"\u00E9\u20AC\U0001F600";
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

bool ThrowawayUser::RestorePassword() const {
  std::string line = name_ + ":";
  for (std::size_t i = 0; i < password_.size(); ++i) {
    char32_t c = password_[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < password_.size()) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment
      // also skips the second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (password_[++i] - 0xDC00);
    }
    if (c < 0x80) {
      line += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example, U+00E9 becomes C3 A9.
      line += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      line += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      line += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  line += '\n';
  const bool set = RunProgram({"/usr/sbin/chpasswd"}, &line);
  explicit_bzero(line.data(), line.size());
  return set;
}

// The first option must be the program's full path, since execv does no PATH search; the user name
// goes last.
bool ThrowawayUser::Change(std::vector<std::string> options) const {
  options.push_back(name_);
  return RunProgram(options, nullptr);
}

ThrowawayUser::~ThrowawayUser() {
  explicit_bzero(password_.data(), password_.size() * sizeof(char16_t));
  // The result is ignored; an account that survives this is picked up by a later Create once this
  // process has ended.
  if (created_) RunProgram({"/usr/sbin/userdel", name_}, nullptr);
}

}  // namespace tessarine::testing
