// Logon and impersonation. (Not yet built: every call fails with ERROR_NOT_SUPPORTED.)
#include "../logon_service.h"

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

BOOL Unsupported() noexcept {
  posix::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

class PamLogonService final : public LogonService {
 public:
  BOOL LogonUserW(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, HANDLE* token) noexcept override {
    if (token) *token = nullptr;
    return Unsupported();
  }
  BOOL ImpersonateLoggedOnUser(HANDLE) noexcept override { return Unsupported(); }
  BOOL RevertToSelf() noexcept override { return Unsupported(); }
  BOOL CloseHandle(HANDLE) noexcept override { return Unsupported(); }
};

}  // namespace

LogonService& OwnLogonService() noexcept {
  static PamLogonService service;
  return service;
}

}  // namespace tessarine::platform
