#include "logon_double.h"

#include <algorithm>
#include <cstring>

#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

// The identity of the calling thread: the user it impersonates, empty when it is itself.
// A plain array keeps the thread-local trivially destructible on every toolchain.
struct ThreadIdentity {
  char user[64];
};
thread_local ThreadIdentity threadIdentity{};

void SetThreadIdentity(const std::string& user) {
  const std::size_t n = std::min(user.size(), sizeof threadIdentity.user - 1);
  std::memcpy(threadIdentity.user, user.data(), n);
  threadIdentity.user[n] = 0;
}

HANDLE ToHandle(std::uintptr_t id) { return reinterpret_cast<HANDLE>(id); }
std::uintptr_t ToId(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

LogonDouble::LogonDouble(CallLog& log)
    : log_(log),
      failureCodes_{{"LogonUserW", ERROR_LOGON_FAILURE},
                    {"ImpersonateLoggedOnUser", ERROR_PRIVILEGE_NOT_HELD},
                    {"RevertToSelf", ERROR_ACCESS_DENIED},
                    {"CloseHandle", ERROR_INVALID_HANDLE}} {
  // A new double is a new system, in which the thread that makes it is itself: an impersonation
  // that an earlier test left on this thread (it belongs to the thread, not to an object) does
  // not carry over into the next test's calls.
  SetThreadIdentity("");
}

void LogonDouble::AddAccount(std::string userName, std::string password) {
  std::lock_guard<std::mutex> hold(mutex_);
  accounts_[std::move(userName)] = std::move(password);
}

void LogonDouble::SetSuccessCode(const std::string& operation, DWORD code) {
  std::lock_guard<std::mutex> hold(mutex_);
  successCodes_[operation] = code;
}

std::string LogonDouble::CurrentIdentity() { return threadIdentity.user; }

long LogonDouble::OpenTokens() const {
  std::lock_guard<std::mutex> hold(mutex_);
  long open = 0;
  for (const auto& entry : tokens_) open += entry.second.open ? 1 : 0;
  return open;
}

long LogonDouble::TokensIssued() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<long>(tokens_.size());
}

long LogonDouble::DoubleCloses() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return doubleCloses_;
}

long LogonDouble::InvalidCloses() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return invalidCloses_;
}

long LogonDouble::UsesOfClosedTokens() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return usesOfClosedTokens_;
}

std::string LogonDouble::Describe(std::uintptr_t id, const Token& token) {
  return token.user + "#" + std::to_string(id);
}

BOOL LogonDouble::Fail(const std::string& operation) noexcept {
  DWORD code = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    code = failureCodes_[operation];
  }
  platform::systemMessages().SetLastError(code);
  return FALSE;
}

BOOL LogonDouble::Succeed(const std::string& operation) noexcept {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto found = successCodes_.find(operation); found != successCodes_.end()) {
    platform::systemMessages().SetLastError(found->second);
  }
  return TRUE;
}

BOOL LogonDouble::LogonUserW(LPCWSTR userName, LPCWSTR domain, LPCWSTR password, DWORD logonType,
                             DWORD logonProvider, HANDLE* token) noexcept {
  *token = nullptr;
  const std::string user = Narrow(userName);
  // The record names the identity the call ran under, never the password.
  const std::string self = CurrentIdentity();
  const bool planned =
      log_.Record("LogonUserW", user + "," + Narrow(domain) + "," + std::to_string(logonType) + "," +
                                    std::to_string(logonProvider) + ",as=" + (self.empty() ? "self" : self));
  bool accepted = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto account = accounts_.find(user);
    accepted = account != accounts_.end() && account->second == Narrow(password);
    if (!planned && accepted) {
      const std::uintptr_t id = nextToken_++;
      tokens_[id] = {user, true};
      *token = ToHandle(id);
    }
  }
  if (planned || !accepted) return Fail("LogonUserW");
  return Succeed("LogonUserW");
}

BOOL LogonDouble::ImpersonateLoggedOnUser(HANDLE token) noexcept {
  std::string user;
  std::string described = "(invalid)";
  bool valid = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto found = tokens_.find(ToId(token)); found != tokens_.end()) {
      described = Describe(found->first, found->second);
      if (found->second.open) {
        valid = true;
        user = found->second.user;
      } else {
        ++usesOfClosedTokens_;
      }
    }
  }
  if (log_.Record("ImpersonateLoggedOnUser", described)) return Fail("ImpersonateLoggedOnUser");
  if (!valid) {
    platform::systemMessages().SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetThreadIdentity(user);
  return Succeed("ImpersonateLoggedOnUser");
}

BOOL LogonDouble::RevertToSelf() noexcept {
  if (log_.Record("RevertToSelf")) return Fail("RevertToSelf");
  SetThreadIdentity({});
  return Succeed("RevertToSelf");
}

BOOL LogonDouble::CloseHandle(HANDLE handle) noexcept {
  std::string described = "(invalid)";
  bool closed = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto found = tokens_.find(ToId(handle)); found == tokens_.end()) {
      ++invalidCloses_;
    } else {
      described = Describe(found->first, found->second);
      if (found->second.open) {
        found->second.open = false;
        closed = true;
      } else {
        ++doubleCloses_;
      }
    }
  }
  // A planned failure still closes the handle, as a failing CloseHandle of a real token may;
  // the object never looks at the result.
  if (log_.Record("CloseHandle", described) || !closed) return Fail("CloseHandle");
  return Succeed("CloseHandle");
}

}  // namespace tessarine::testing
