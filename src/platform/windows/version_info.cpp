#include "../version_info.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsVersionInfo final : public VersionInfo {
 public:
  HMODULE GetModuleHandleW(LPCWSTR moduleName) noexcept override { return ::GetModuleHandleW(moduleName); }
  FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept override {
    return ::GetProcAddress(module, procName);
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL GetVersionExW(OSVERSIONINFOW* info) noexcept override { return ::GetVersionExW(info); }
  DWORD GetVersion() noexcept override { return ::GetVersion(); }
#pragma GCC diagnostic pop
};

}  // namespace

VersionInfo& OwnVersionInfo() noexcept {
  static WindowsVersionInfo info;
  return info;
}

}  // namespace tessarine::platform
