// Locale and code pages. (Not yet built: UTF-8 only.)
#include "../code_pages.h"

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

class PosixCodePages final : public CodePages {
 public:
  LCID GetThreadLocale() noexcept override { return 0x0409; }
  int GetLocaleInfoA(LCID, DWORD, LPSTR, int) noexcept override {
    posix::SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  UINT GetACP() noexcept override { return CP_UTF8; }
  int MultiByteToWideChar(UINT, DWORD, LPCSTR, int, LPWSTR, int) noexcept override {
    posix::SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  int WideCharToMultiByte(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, BOOL*) noexcept override {
    posix::SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
};

}  // namespace

CodePages& OwnCodePages() noexcept {
  static PosixCodePages pages;
  return pages;
}

}  // namespace tessarine::platform
