// Logon and impersonation over PAM and per-thread credentials.
//
// A logon token is an entry in a table of this process: the identity of the user that PAM let
// on. Handles are numbers that are never reused, so a closed or made-up handle is refused
// with ERROR_INVALID_HANDLE instead of reaching freed memory.
#include "../logon_service.h"

#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "../own_forms.h"
#include "last_error.h"
#include "pam_check.h"
#include "secret_text.h"
#include "thread_credentials.h"

namespace tessarine::platform {
namespace {

BOOL Fail(DWORD code) noexcept {
  posix::SetLastError(code);
  return FALSE;
}

char16_t FoldAscii(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// Whether `domain` names this machine as Windows names a computer: its host name, or the host
// name's first label, without regard to case.
bool IsThisMachine(LPCWSTR domain) noexcept {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0) return false;
  std::size_t i = 0;
  for (; domain[i] != 0 && host[i] != 0; ++i) {
    if (FoldAscii(domain[i]) != FoldAscii(static_cast<char16_t>(static_cast<unsigned char>(host[i])))) return false;
  }
  return domain[i] == 0 && (host[i] == 0 || host[i] == '.');
}

// The local machine is the only domain: no name, "." as Windows spells it, or the machine's name.
bool IsLocalDomain(LPCWSTR domain) noexcept {
  return domain == nullptr || domain[0] == 0 || (domain[0] == u'.' && domain[1] == 0) || IsThisMachine(domain);
}

class TokenTable {
 public:
  // Zero when memory is short.
  std::uintptr_t Add(posix::UserIdentity identity) noexcept {
    try {
      std::lock_guard<std::mutex> hold(mutex_);
      const std::uintptr_t handle = next_;
      tokens_.emplace(handle, std::move(identity));
      next_ += 4;
      return handle;
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  // A copy, so that a close on another thread cannot pull the identity away mid-use.
  bool Find(std::uintptr_t handle, posix::UserIdentity* identity) noexcept {
    try {
      std::lock_guard<std::mutex> hold(mutex_);
      auto found = tokens_.find(handle);
      if (found == tokens_.end()) return false;
      *identity = found->second;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  bool Remove(std::uintptr_t handle) noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    return tokens_.erase(handle) != 0;
  }

 private:
  std::mutex mutex_;
  std::map<std::uintptr_t, posix::UserIdentity> tokens_;
  std::uintptr_t next_ = 0x10004;  // a handle is never null, and never a small made-up number
};

std::uintptr_t HandleNumber(HANDLE handle) noexcept { return reinterpret_cast<std::uintptr_t>(handle); }

class PamLogonService final : public LogonService {
 public:
  BOOL LogonUserW(LPCWSTR userName, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD logonProvider,
                  HANDLE* token) noexcept override {
    if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *token = nullptr;
    if (logonType != LOGON32_LOGON_INTERACTIVE || logonProvider != LOGON32_PROVIDER_DEFAULT) {
      return Fail(ERROR_NOT_SUPPORTED);
    }
    if (!IsLocalDomain(domain)) return Fail(ERROR_NO_SUCH_DOMAIN);

    posix::SecretText user;
    posix::SecretText secret;
    // Text that is not well-formed UTF-16 names no account and matches no password.
    if (!user.Assign(userName) || !secret.Assign(password)) return Fail(ERROR_LOGON_FAILURE);
    if (user.c_str()[0] == 0) return Fail(ERROR_LOGON_FAILURE);

    // The check is the process's, as Windows' logon service makes it whoever the caller acts
    // as: a thread that still acts as an earlier logon's user is itself for it. As that user
    // it could not read the password file, and the helper that PAM then runs checks another
    // user's password only for a process whose real user is root.
    struct Check {
      const posix::SecretText& user;
      const posix::SecretText& secret;
      DWORD code = ERROR_SUCCESS;
      posix::UserIdentity identity;
    } check{user, secret, ERROR_SUCCESS, {}};
    auto run = [](void* context) {
      auto& c = *static_cast<Check*>(context);
      std::string account;
      c.code = posix::CheckPassword(c.user.c_str(), c.secret.c_str(), &account);
      if (c.code == ERROR_SUCCESS) c.code = posix::LookUpIdentity(account.c_str(), &c.identity);
    };
    if (DWORD code = posix::WhileOwnIdentity(run, &check); code != ERROR_SUCCESS) return Fail(code);
    if (check.code != ERROR_SUCCESS) return Fail(check.code);
    const std::uintptr_t handle = tokens_.Add(std::move(check.identity));
    if (handle == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *token = reinterpret_cast<HANDLE>(handle);
    return TRUE;
  }

  BOOL ImpersonateLoggedOnUser(HANDLE token) noexcept override {
    posix::UserIdentity identity;
    if (!tokens_.Find(HandleNumber(token), &identity)) return Fail(ERROR_INVALID_HANDLE);
    if (DWORD code = posix::TakeOnIdentity(identity); code != ERROR_SUCCESS) return Fail(code);
    return TRUE;
  }

  BOOL RevertToSelf() noexcept override {
    if (DWORD code = posix::ReturnToOwnIdentity(); code != ERROR_SUCCESS) return Fail(code);
    return TRUE;
  }

  BOOL CloseHandle(HANDLE handle) noexcept override {
    if (!tokens_.Remove(HandleNumber(handle))) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
  }

 private:
  TokenTable tokens_;
};

}  // namespace

LogonService& OwnLogonService() noexcept {
  static PamLogonService service;
  return service;
}

}  // namespace tessarine::platform
