#include "text.h"

#include <cstdio>

#include "platform/system_messages.h"

namespace tessarine::tool {

Wide FromUtf8(const std::string& text) {
  Wide out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    int extra = 0;
    if (b < 0x80) c = b;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, extra = 1;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, extra = 2;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, extra = 3;
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<OLECHAR>(0xD800 + (c >> 10)));
      out.push_back(static_cast<OLECHAR>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<OLECHAR>(c > 0xFFFF ? 0xFFFD : c));
    }
  }
  return out;
}

std::string ToUtf8(const OLECHAR* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(BSTR text) { return text == nullptr ? std::string() : ToUtf8(text, SysStringLen(text)); }

std::string StatusText(HRESULT status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  // A Win32 code wrapped in a status result has its message under the code itself.
  const auto value = static_cast<DWORD>(status);
  const DWORD id = (value & 0xFFFF0000u) == 0x80070000u ? (value & 0xFFFF) : value;
  auto& messages = platform::systemMessages();
  LPWSTR buffer = nullptr;
  messages.FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                          nullptr, id, 0x0400, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (buffer != nullptr) {
    std::size_t n = 0;
    while (buffer[n] != 0) ++n;
    text = ToUtf8(buffer, n);
    messages.LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

}  // namespace tessarine::tool
