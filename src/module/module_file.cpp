#include "module_file.h"

#include <new>

#include "module_state.h"
#include "objects/error_text.h"
#include "platform/module_image.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {
constexpr DWORD kPathCapacity = 260;
constexpr HRESULT kPathTooLong =
    static_cast<HRESULT>(0x8007007A);  // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
}  // namespace

HRESULT FailureFromLastError() noexcept {
  const HRESULT status = StatusFromLastError();
  return status < 0 ? status : E_FAIL;
}

HRESULT GetModulePath(std::u16string& path) noexcept {
  WCHAR buffer[kPathCapacity];
  const DWORD length = platform::moduleImage().GetModuleFileNameW(Instance(), buffer, kPathCapacity);
  if (length == 0) return FailureFromLastError();
  if (length >= kPathCapacity) return kPathTooLong;
  try {
    path.assign(Utf16(buffer), length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace tessarine::module
