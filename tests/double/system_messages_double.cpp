#include "system_messages_double.h"

#include <cstdlib>

namespace tessarine::testing {
namespace {
thread_local DWORD lastError = 0;
}

DWORD SystemMessagesDouble::GetLastError() noexcept { return lastError; }
void SystemMessagesDouble::SetLastError(DWORD code) noexcept { lastError = code; }

template <typename Char>
DWORD SystemMessagesDouble::Format(const char* name, DWORD flags, DWORD messageId, DWORD languageId,
                                   Char* buffer) noexcept {
  const bool fail = log_.Record(name, std::to_string(flags) + "," + std::to_string(messageId) + "," +
                                          std::to_string(languageId));
  auto found = messages_.find(messageId);
  if (fail || found == messages_.end() || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) {
    lastError = noMessageError_;
    return 0;
  }
  // Tests give ASCII texts, or bytes that the narrow form hands over unchanged.
  const std::string& text = found->second;
  auto* out = static_cast<Char*>(std::malloc((text.size() + 1) * sizeof(Char)));
  if (out == nullptr) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
  out[text.size()] = 0;
  *reinterpret_cast<Char**>(buffer) = out;
  ++liveBuffers_;
  return static_cast<DWORD>(text.size());
}

DWORD SystemMessagesDouble::FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId,
                                           LPWSTR buffer, DWORD, va_list*) noexcept {
  return Format("FormatMessageW", flags, messageId, languageId, buffer);
}

DWORD SystemMessagesDouble::FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId,
                                           LPSTR buffer, DWORD, va_list*) noexcept {
  return Format("FormatMessageA", flags, messageId, languageId, buffer);
}

HLOCAL SystemMessagesDouble::LocalFree(HLOCAL memory) noexcept {
  log_.Record("LocalFree");
  if (memory != nullptr) {
    --liveBuffers_;
    std::free(memory);
  }
  return nullptr;
}

}  // namespace tessarine::testing
