// The logon service as a test sets it up: accounts with passwords, tokens that can be counted,
// and impersonation that belongs to the calling thread.
//
// Every operation records itself in the CallLog (never with the password) and fails when the
// log's plan says so, leaving its own failure code as the thread's last error (LogonUserW
// ERROR_LOGON_FAILURE, ImpersonateLoggedOnUser ERROR_PRIVILEGE_NOT_HELD, RevertToSelf
// ERROR_ACCESS_DENIED, CloseHandle ERROR_INVALID_HANDLE). A successful operation leaves the code
// set with SetSuccessCode (default: the last error stays as it was). Handles are never reused,
// so a second close of one token is always seen.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "call_log.h"
#include "platform/logon_service.h"

namespace tessarine::testing {

class LogonDouble final : public platform::LogonService {
 public:
  explicit LogonDouble(CallLog& log);

  // An account that LogonUserW accepts with this password; other names or passwords fail
  // with ERROR_LOGON_FAILURE.
  void AddAccount(std::string userName, std::string password);
  // The last error that a successful operation leaves.
  void SetSuccessCode(const std::string& operation, DWORD code);

  // The user the calling thread acts as; empty when it is itself.
  static std::string CurrentIdentity();

  long OpenTokens() const;
  long TokensIssued() const;
  long DoubleCloses() const;        // CloseHandle on a token that was already closed
  long InvalidCloses() const;       // CloseHandle on a value that was never a token
  long UsesOfClosedTokens() const;  // ImpersonateLoggedOnUser with a closed token

  BOOL LogonUserW(LPCWSTR userName, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD logonProvider,
                  HANDLE* token) noexcept override;
  BOOL ImpersonateLoggedOnUser(HANDLE token) noexcept override;
  BOOL RevertToSelf() noexcept override;
  BOOL CloseHandle(HANDLE handle) noexcept override;

 private:
  struct Token {
    std::string user;
    bool open;
  };
  BOOL Fail(const std::string& operation) noexcept;
  BOOL Succeed(const std::string& operation) noexcept;
  // "alice#2": the token's user and number, for the record.
  static std::string Describe(std::uintptr_t id, const Token& token);

  CallLog& log_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> accounts_;
  std::map<std::string, DWORD> failureCodes_;
  std::map<std::string, DWORD> successCodes_;
  std::map<std::uintptr_t, Token> tokens_;
  std::uintptr_t nextToken_ = 1;
  long doubleCloses_ = 0;
  long invalidCloses_ = 0;
  long usesOfClosedTokens_ = 0;
};

}  // namespace tessarine::testing
