/*
 * Picks the code page through an atomic function pointer that starts at a choosing rule. The first
 * call replaces it with one of two fixed rules, and later calls go straight to that one.
 */
#include "conversion_code_page.h"

#include <atomic>

#include "core/version_decode.h"
#include "platform/code_pages.h"
#include "platform/version_info.h"

namespace tessarine {
namespace {

using Rule = UINT (*)() noexcept;

UINT ThreadCodePageRule() noexcept { return CP_THREAD_ACP; }

UINT ThreadLocaleRule() noexcept {
  auto& pages = platform::codePages();
  char text[7] = {};
  UINT codePage = 0;
  if (pages.GetLocaleInfoA(pages.GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text, 7) != 0) {
    text[6] = 0;
    codePage = core::ReadCodePageText(text);
  }
  // Zero, left by a failed lookup or read from the text, falls back to the system's ANSI code
  // page.
  return codePage != 0 ? codePage : pages.GetACP();
}

UINT ChoosingRule() noexcept;

std::atomic<Rule> rule{&ChoosingRule};

UINT ChoosingRule() noexcept {
  OSVERSIONINFOW info{};
  // GetVersionExW fails unless the structure's size is set beforehand.
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  const bool modern = platform::versionInfo().GetVersionExW(&info) &&
                      info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5;
  const Rule chosen = modern ? &ThreadCodePageRule : &ThreadLocaleRule;
  // Threads that choose at once compute the same rule; the last store stands.
  rule.exchange(chosen);
  return chosen();
}

}  // namespace

UINT ConversionCodePage() noexcept { return rule.load()(); }

void ResetConversionCodePageForTesting() noexcept { rule.store(&ChoosingRule); }

}  // namespace tessarine
