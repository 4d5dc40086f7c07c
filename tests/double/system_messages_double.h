// The per-thread last error and the system's message table, as a test sets them.
#pragma once

#include <map>
#include <string>

#include "call_log.h"
#include "platform/system_messages.h"

namespace tessarine::testing {

class SystemMessagesDouble final : public platform::SystemMessages {
 public:
  explicit SystemMessagesDouble(CallLog& log) : log_(log) {}

  // The text the "system" holds for a code, as UTF-8; codes without one have no message.
  void SetMessage(DWORD code, std::string text) { messages_[code] = std::move(text); }
  long LiveBuffers() const { return liveBuffers_; }

  DWORD GetLastError() noexcept override;
  void SetLastError(DWORD code) noexcept override;
  DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                       DWORD size, va_list* arguments) noexcept override;
  DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                       DWORD size, va_list* arguments) noexcept override;
  HLOCAL LocalFree(HLOCAL memory) noexcept override;

 private:
  template <typename Char>
  DWORD Format(const char* name, DWORD flags, DWORD messageId, DWORD languageId, Char* buffer) noexcept;

  CallLog& log_;
  std::map<DWORD, std::string> messages_;
  DWORD noMessageError_ = 317;  // ERROR_MR_MID_NOT_FOUND
  long liveBuffers_ = 0;
};

}  // namespace tessarine::testing
