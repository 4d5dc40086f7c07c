#include "os_info.h"

#include <atomic>

#include "core/version_decode.h"
#include "platform/version_info.h"

namespace tessarine {
namespace {

std::atomic<const OSVERSIONINFOW*> standIn{nullptr};

OSVERSIONINFOW EmptyRecord() noexcept {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  return info;
}

}  // namespace

OSVERSIONINFOW ReadOsInfo() noexcept {
  OSVERSIONINFOW info = EmptyRecord();
  auto& version = platform::versionInfo();
  // The presence test names the narrow query, while the query made is the wide one.
  HMODULE kernel = version.GetModuleHandleW(OLESTR("Kernel32"));
  if (kernel != nullptr && version.GetProcAddress(kernel, "GetVersionExA") != nullptr &&
      version.GetVersionExW(&info)) {
    return info;
  }
  // A failed query may have written part of the record: start again from the empty one.
  info = EmptyRecord();
  const core::DecodedVersion decoded = core::DecodePackedVersion(version.GetVersion());
  info.dwPlatformId = decoded.platformId;
  info.dwMajorVersion = decoded.major;
  info.dwMinorVersion = decoded.minor;
  return info;
}

const OSVERSIONINFOW& GetOsInfo() noexcept {
  if (const OSVERSIONINFOW* info = standIn.load(std::memory_order_acquire)) return *info;
  static const OSVERSIONINFOW info = ReadOsInfo();
  return info;
}

ScopedOsInfoForTesting::ScopedOsInfoForTesting(const OSVERSIONINFOW& info) noexcept
    : info_(info), previous_(standIn.exchange(&info_)) {}

ScopedOsInfoForTesting::~ScopedOsInfoForTesting() { standIn.store(previous_); }

}  // namespace tessarine
