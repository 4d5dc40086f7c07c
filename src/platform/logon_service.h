// Logon and impersonation of the calling thread.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class LogonService {
 public:
  virtual BOOL LogonUserW(LPCWSTR userName, LPCWSTR domain, LPCWSTR password, DWORD logonType,
                          DWORD logonProvider, HANDLE* token) noexcept = 0;
  virtual BOOL ImpersonateLoggedOnUser(HANDLE token) noexcept = 0;
  virtual BOOL RevertToSelf() noexcept = 0;
  virtual BOOL CloseHandle(HANDLE handle) noexcept = 0;

 protected:
  ~LogonService() = default;
};

}  // namespace tessarine::platform
