#include "os_info.h"

#include <mutex>

#include "core/version_decode.h"
#include "platform/version_info.h"

namespace tessarine {
namespace {

OSVERSIONINFOW BuildOsInfo() noexcept {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  auto& version = platform::versionInfo();
  // The presence test names the narrow query, while the query made is the wide one.
  HMODULE kernel = version.GetModuleHandleW(OLESTR("Kernel32"));
  if (kernel != nullptr && version.GetProcAddress(kernel, "GetVersionExA") != nullptr &&
      version.GetVersionExW(&info)) {
    return info;
  }
  info = OSVERSIONINFOW{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  const core::DecodedVersion decoded = core::DecodePackedVersion(version.GetVersion());
  info.dwPlatformId = decoded.platformId;
  info.dwMajorVersion = decoded.major;
  info.dwMinorVersion = decoded.minor;
  return info;
}

}  // namespace

const OSVERSIONINFOW& GetOsInfo() noexcept {
  static const OSVERSIONINFOW info = BuildOsInfo();
  return info;
}

}  // namespace tessarine
