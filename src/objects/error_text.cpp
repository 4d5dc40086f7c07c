/*
 * Turns a system error code into an automation string by one of two routes: the wide one copies
 * the system's UTF-16 message, the narrow one fetches the ANSI message and converts it with the
 * code page from ConversionCodePage. On both, the system allocates the message, MessageBuffer
 * frees it, and the line end is cut before the copy is made.
 */
#include "error_text.h"

#include "conversion_code_page.h"
#include "core/status.h"
#include "platform/automation.h"
#include "platform/code_pages.h"
#include "platform/strings.h"
#include "platform/system_messages.h"

namespace tessarine {
namespace {

constexpr DWORD kMessageFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;

// Releases the system's message buffer on every path out.
template <typename Char>
class MessageBuffer {
 public:
  ~MessageBuffer() {
    if (text_ != nullptr) platform::systemMessages().LocalFree(text_);
  }
  Char** put() noexcept { return &text_; }
  Char* get() const noexcept { return text_; }

 private:
  Char* text_ = nullptr;
};

// The system's messages end in a carriage return and a line feed: drop the last two units of
// any text longer than two.
template <typename Char>
void DropLineEnd(Char* text, int length) noexcept {
  // A null at length - 2 is enough, as later readers stop there: a text of 7 units gets it at
  // index 5 and keeps 5.
  if (length > 2) text[length - 2] = 0;
}

HRESULT WideText(DWORD code, BSTR* text) noexcept {
  MessageBuffer<WCHAR> buffer;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a new buffer's address through this
  // argument, hence the cast; on failure the pointer stays null, which the next check relies on.
  platform::systemMessages().FormatMessageW(kMessageFlags, nullptr, code, LANG_USER_DEFAULT,
                                            reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
  if (buffer.get() == nullptr) {
    *text = nullptr;
    return S_OK;
  }
  DropLineEnd(buffer.get(), platform::lstrlenW(buffer.get()));
  BSTR result = platform::automation().SysAllocString(buffer.get());
  if (result == nullptr) return E_OUTOFMEMORY;
  *text = result;
  return S_OK;
}

HRESULT NarrowText(DWORD code, BSTR* text) noexcept {
  MessageBuffer<char> buffer;
  platform::systemMessages().FormatMessageA(kMessageFlags, nullptr, code, LANG_USER_DEFAULT,
                                            reinterpret_cast<LPSTR>(buffer.put()), 0, nullptr);
  if (buffer.get() == nullptr) {
    *text = nullptr;
    return S_OK;
  }
  DropLineEnd(buffer.get(), platform::lstrlenA(buffer.get()));
  const UINT codePage = ConversionCodePage();
  auto& pages = platform::codePages();
  const int needed = pages.MultiByteToWideChar(codePage, 0, buffer.get(), -1, nullptr, 0);
  if (needed <= 0) return E_OUTOFMEMORY;
  // The length -1 makes the conversion count the terminator, while SysAllocStringLen adds its own:
  // five characters of plain ASCII give needed 6 and a string of 5, with room for all 6 units.
  BSTR result = platform::automation().SysAllocStringLen(nullptr, static_cast<UINT>(needed - 1));
  if (result == nullptr) return E_OUTOFMEMORY;
  // A conversion that fails after the sizing leaves the string unfilled: no text to hand out.
  if (pages.MultiByteToWideChar(codePage, 0, buffer.get(), -1, result, needed) == 0) {
    platform::automation().SysFreeString(result);
    return E_OUTOFMEMORY;
  }
  *text = result;
  return S_OK;
}

}  // namespace

HRESULT FormatErrorText(DWORD code, TextForm form, BSTR* text) noexcept {
  return form == TextForm::Wide ? WideText(code, text) : NarrowText(code, text);
}

HRESULT StatusFromLastError() noexcept {
  return core::StatusFromErrorCode(platform::systemMessages().GetLastError());
}

}  // namespace tessarine
