#include "../system_messages.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsSystemMessages final : public SystemMessages {
 public:
  DWORD GetLastError() noexcept override { return ::GetLastError(); }
  void SetLastError(DWORD code) noexcept override { ::SetLastError(code); }
  DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                       DWORD size, va_list* arguments) noexcept override {
    return ::FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
  }
  DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                       DWORD size, va_list* arguments) noexcept override {
    return ::FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
  }
  HLOCAL LocalFree(HLOCAL memory) noexcept override { return ::LocalFree(memory); }
};

}  // namespace

SystemMessages& OwnSystemMessages() noexcept {
  static WindowsSystemMessages messages;
  return messages;
}

}  // namespace tessarine::platform
