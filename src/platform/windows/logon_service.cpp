#include "../logon_service.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsLogonService final : public LogonService {
 public:
  BOOL LogonUserW(LPCWSTR userName, LPCWSTR domain, LPCWSTR password, DWORD logonType,
                  DWORD logonProvider, HANDLE* token) noexcept override {
    return ::LogonUserW(userName, domain, password, logonType, logonProvider, token);
  }
  BOOL ImpersonateLoggedOnUser(HANDLE token) noexcept override { return ::ImpersonateLoggedOnUser(token); }
  BOOL RevertToSelf() noexcept override { return ::RevertToSelf(); }
  BOOL CloseHandle(HANDLE handle) noexcept override { return ::CloseHandle(handle); }
};

}  // namespace

LogonService& OwnLogonService() noexcept {
  static WindowsLogonService service;
  return service;
}

}  // namespace tessarine::platform
