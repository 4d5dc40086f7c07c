// Locale and code pages as a test sets them. The thread's locale and each locale's code-page
// text are the test's; conversions map each byte to the code unit of the same value and back
// (units above 0xFF become the default character), whatever the code page, with Windows' rules
// for lengths and capacities. Only multibyte text in UTF-8 (65001) is decoded as UTF-8, so that
// a test can give the wide side surrogate pairs. Every call records its code page, so a test sees which one the
// logic passed. A failing conversion (through the call log) returns 0 and leaves
// `conversionFailureCode`.
#pragma once

#include <map>
#include <string>

#include "call_log.h"
#include "platform/code_pages.h"

namespace tessarine::testing {

class CodePagesDouble final : public platform::CodePages {
 public:
  explicit CodePagesDouble(CallLog& log) : log_(log) {}

  LCID threadLocale = 0x0409;
  // GetLocaleInfoA's text for LOCALE_IDEFAULTANSICODEPAGE of a locale; a locale without an
  // entry makes the call fail with ERROR_INVALID_PARAMETER.
  std::map<LCID, std::string> localeCodePages = {{0x0409, "1252"}};
  UINT acp = 1252;
  DWORD conversionFailureCode = 1113;  // ERROR_NO_UNICODE_TRANSLATION

  LCID GetThreadLocale() noexcept override;
  int GetLocaleInfoA(LCID locale, DWORD type, LPSTR out, int capacity) noexcept override;
  UINT GetACP() noexcept override;
  int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                          int capacity) noexcept override;
  int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int capacity,
                          LPCSTR defaultChar, BOOL* usedDefault) noexcept override;

 private:
  int Fail(DWORD code) noexcept;
  CallLog& log_;
};

}  // namespace tessarine::testing
