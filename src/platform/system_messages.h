// The per-thread last error code and the system's message texts.
#pragma once

#include <cstdarg>

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class SystemMessages {
 public:
  virtual DWORD GetLastError() noexcept = 0;
  virtual void SetLastError(DWORD code) noexcept = 0;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really the address of a pointer that
  // receives a buffer to be released with LocalFree, as on Windows.
  virtual DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                               LPWSTR buffer, DWORD size, va_list* arguments) noexcept = 0;
  virtual DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                               LPSTR buffer, DWORD size, va_list* arguments) noexcept = 0;
  virtual HLOCAL LocalFree(HLOCAL memory) noexcept = 0;

 protected:
  ~SystemMessages() = default;
};

}  // namespace tessarine::platform
