// A local user made for one test run with a random name and password, and removed afterwards.
// Making one needs root (useradd, chpasswd).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tessarine::testing {

class ThrowawayUser {
 public:
  // Null, with the reason in *problem, when the user cannot be made.
  static std::unique_ptr<ThrowawayUser> Create(std::string* problem);
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  const std::u16string& name() const { return wideName_; }
  // For the logon call only: never print it or put it in an assertion.
  const std::u16string& password() const { return password_; }
  uid_t uid() const { return uid_; }
  // Runs an account tool (usermod, chage...) with `options` and then the user's name.
  bool Change(std::vector<std::string> options) const;
  gid_t gid() const { return gid_; }
  // Gives the user its password again (after `passwd -d`, say).
  bool RestorePassword() const;

 private:
  ThrowawayUser() = default;

  std::string name_;
  std::u16string wideName_;
  std::u16string password_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool created_ = false;
};

}  // namespace tessarine::testing
