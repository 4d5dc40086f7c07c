// Version information: which Windows family the process runs on.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class VersionInfo {
 public:
  virtual HMODULE GetModuleHandleW(LPCWSTR moduleName) noexcept = 0;
  // Only whether the export exists is used.
  virtual FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept = 0;
  virtual BOOL GetVersionExW(OSVERSIONINFOW* info) noexcept = 0;
  virtual DWORD GetVersion() noexcept = 0;

 protected:
  ~VersionInfo() = default;
};

}  // namespace tessarine::platform
