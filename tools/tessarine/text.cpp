#include "text.h"

#include <cstdio>

#include "core/utf8.h"
#include "platform/console.h"
#include "platform/system_messages.h"

namespace tessarine::tool {

Wide FromUtf8(const std::string& text) {
  const std::u16string wide = core::Utf8ToUtf16(text);
  return Wide(wide.begin(), wide.end());
}

std::string ToUtf8(const OLECHAR* text, std::size_t length) {
  // OLECHAR is a 16-bit unit on every platform (wchar_t on Windows, char16_t elsewhere).
  return core::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string ToUtf8(BSTR text) { return text == nullptr ? std::string() : ToUtf8(text, SysStringLen(text)); }

BSTR SecretString(std::string& utf8) {
  // Made in place: assigned from the conversion's result, a short text (held inside the string
  // object, not on the heap) would be copied and the result's own copy left unwiped.
  std::u16string wide = core::Utf8ToUtf16(utf8);
  struct Wipe {
    std::u16string& text;
    ~Wipe() { platform::WipeSecret(text.data(), text.size() * sizeof(char16_t)); }
  } wipe{wide};
  platform::EraseSecret(utf8);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
}

std::string SystemMessage(DWORD id) {
  auto& messages = platform::systemMessages();
  LPWSTR buffer = nullptr;
  messages.FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      id, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (buffer != nullptr) {
    std::size_t n = 0;
    while (buffer[n] != 0) ++n;
    text = ToUtf8(buffer, n);
    messages.LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  return text;
}

std::string StatusText(HRESULT status) { return StatusText(status, "%1"); }

std::string StatusText(HRESULT status, const std::string& subject) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  // A Win32 code wrapped in a status result has its message under the code itself.
  const auto value = static_cast<DWORD>(status);
  std::string text = SystemMessage((value & 0xFFFF0000u) == 0x80070000u ? (value & 0xFFFF) : value);
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + subject.size()))
    text.replace(at, 2, subject);
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

}  // namespace tessarine::tool
