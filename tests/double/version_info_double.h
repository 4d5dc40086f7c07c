// Version information as a test sets it: whether the system module and its extended query are
// there, the record the extended query fills, and the packed value of the old query. Failing
// calls (through the call log): GetModuleHandleW and GetProcAddress find nothing,
// GetVersionExW returns FALSE.
#pragma once

#include "call_log.h"
#include "platform/version_info.h"

namespace tessarine::testing {

class VersionInfoDouble final : public platform::VersionInfo {
 public:
  explicit VersionInfoDouble(CallLog& log) : log_(log) {}

  bool kernelLoaded = true;
  bool hasGetVersionExA = true;
  DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
  const char16_t* servicePack = u"Service Pack 3";
  DWORD packedVersion = 0x0A280105;  // 5.1, build 2600 (bits 16-29 do not count)
  // A failing extended query first fills the record as a successful one would.
  bool writesBeforeFailing = false;

  // The family and version of a Windows XP system (the values at construction).
  void SetWindowsXp() {
    platformId = 2;
    major = 5;
    minor = 1;
    build = 2600;
    servicePack = u"Service Pack 3";
    packedVersion = 0x0A280105;
  }
  // The family and version of a Windows 98 system, in both queries.
  void SetWindows98() {
    platformId = 1;
    major = 4;
    minor = 10;
    build = 1998;
    servicePack = u" A ";
    packedVersion = 0xC0000A04;
  }

  HMODULE GetModuleHandleW(LPCWSTR moduleName) noexcept override;
  FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept override;
  BOOL GetVersionExW(OSVERSIONINFOW* info) noexcept override;
  DWORD GetVersion() noexcept override;

 private:
  static void Present() {}
  CallLog& log_;
  int kernel_ = 0;  // its address stands for the module
};

}  // namespace tessarine::testing
