// The POSIX form reports the NT family: the component then takes its wide (UTF-16) paths,
// which are the ones whose POSIX forms are complete.
#include "../version_info.h"

#include <cstring>

#include "../own_forms.h"
#include "../strings.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

constexpr DWORD kMajor = 10;
constexpr DWORD kMinor = 0;
int kernelModule;  // its address stands for the system module

class PosixVersionInfo final : public VersionInfo {
 public:
  HMODULE GetModuleHandleW(LPCWSTR moduleName) noexcept override {
    if (moduleName != nullptr && lstrcmpiW(moduleName, u"Kernel32") == 0) return &kernelModule;
    posix::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept override {
    if (module == &kernelModule && procName != nullptr && std::strcmp(procName, "GetVersionExA") == 0) {
      return reinterpret_cast<FARPROC>(&Present);
    }
    posix::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  BOOL GetVersionExW(OSVERSIONINFOW* info) noexcept override {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
      posix::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    info->dwMajorVersion = kMajor;
    info->dwMinorVersion = kMinor;
    info->dwBuildNumber = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
  }
  DWORD GetVersion() noexcept override { return kMajor | (kMinor << 8); }

 private:
  static void Present() {}
};

}  // namespace

VersionInfo& OwnVersionInfo() noexcept {
  static PosixVersionInfo info;
  return info;
}

}  // namespace tessarine::platform
