// Locale and code pages: the thread's locale and conversions between narrow text and UTF-16.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class CodePages {
 public:
  virtual LCID GetThreadLocale() noexcept = 0;
  virtual int GetLocaleInfoA(LCID locale, DWORD type, LPSTR out, int capacity) noexcept = 0;
  virtual UINT GetACP() noexcept = 0;
  virtual int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                  int capacity) noexcept = 0;
  virtual int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                                  int capacity, LPCSTR defaultChar, BOOL* usedDefault) noexcept = 0;

 protected:
  ~CodePages() = default;
};

}  // namespace tessarine::platform
