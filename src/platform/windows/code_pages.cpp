#include "../code_pages.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsCodePages final : public CodePages {
 public:
  LCID GetThreadLocale() noexcept override { return ::GetThreadLocale(); }
  int GetLocaleInfoA(LCID locale, DWORD type, LPSTR out, int capacity) noexcept override {
    return ::GetLocaleInfoA(locale, type, out, capacity);
  }
  UINT GetACP() noexcept override { return ::GetACP(); }
  int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                          int capacity) noexcept override {
    return ::MultiByteToWideChar(codePage, flags, text, length, out, capacity);
  }
  int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int capacity,
                          LPCSTR defaultChar, BOOL* usedDefault) noexcept override {
    return ::WideCharToMultiByte(codePage, flags, text, length, out, capacity, defaultChar, usedDefault);
  }
};

}  // namespace

CodePages& OwnCodePages() noexcept {
  static WindowsCodePages pages;
  return pages;
}

}  // namespace tessarine::platform
