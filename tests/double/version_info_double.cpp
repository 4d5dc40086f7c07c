#include "version_info_double.h"

#include <cstring>
#include <string>

#include "platform/system_messages.h"

namespace tessarine::testing {

HMODULE VersionInfoDouble::GetModuleHandleW(LPCWSTR moduleName) noexcept {
  if (log_.Record("GetModuleHandleW", Narrow(moduleName)) || !kernelLoaded) {
    platform::systemMessages().SetLastError(126);  // ERROR_MOD_NOT_FOUND
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&kernel_);
}

FARPROC VersionInfoDouble::GetProcAddress(HMODULE module, LPCSTR procName) noexcept {
  if (log_.Record("GetProcAddress", procName == nullptr ? "(null)" : procName) ||
      module != reinterpret_cast<HMODULE>(&kernel_) || !hasGetVersionExA || procName == nullptr ||
      std::strcmp(procName, "GetVersionExA") != 0) {
    platform::systemMessages().SetLastError(127);  // ERROR_PROC_NOT_FOUND
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(&Present);
}

BOOL VersionInfoDouble::GetVersionExW(OSVERSIONINFOW* info) noexcept {
  const bool failing =
      log_.Record("GetVersionExW", std::to_string(info == nullptr ? 0 : info->dwOSVersionInfoSize)) ||
      info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW);
  if (failing && !(writesBeforeFailing && info != nullptr)) {
    platform::systemMessages().SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return FALSE;
  }
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = platformId;
  std::size_t n = 0;
  for (; servicePack != nullptr && servicePack[n] != 0 && n + 1 < 128; ++n)
    info->szCSDVersion[n] = static_cast<WCHAR>(servicePack[n]);
  info->szCSDVersion[n] = 0;
  if (failing) {
    platform::systemMessages().SetLastError(122);
    return FALSE;
  }
  return TRUE;
}

DWORD VersionInfoDouble::GetVersion() noexcept {
  log_.Record("GetVersion");
  return packedVersion;
}

}  // namespace tessarine::testing
