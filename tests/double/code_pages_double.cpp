/*
 * Answers locale and code-page queries from the test's public fields and converts text unit by
 * unit. Each operation first records itself in the call log; where the log plans a failure, the
 * conversions and GetLocaleInfoA leave an error code and return 0. The two conversions check their
 * arguments, work out how many units to convert, and share Convert for the size query, the short
 * buffer and the copy.
 */
#include "code_pages_double.h"

#include <cstring>

#include "core/utf8.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kInsufficientBuffer = 122;
constexpr UINT kUtf8 = 65001;  // CP_UTF8

std::string Arguments(UINT codePage, DWORD flags, int length, int capacity) {
  return std::to_string(codePage) + "," + std::to_string(flags) + "," + std::to_string(length) + "," +
         std::to_string(capacity);
}

// Windows' rules for the converted count: a capacity of 0 asks for the size. A text longer than
// the capacity fills the buffer, without a terminator, before it fails, as Windows' does.
template <typename In, typename Out, typename Map>
int Convert(const In* text, std::size_t count, Out* out, int capacity, Map map, DWORD& error) {
  // A size query returns before out is touched, so out may be null here.
  if (capacity == 0) return static_cast<int>(count);
  if (count > static_cast<std::size_t>(capacity)) {
    // With 5 units and a capacity of 3, the first 3 are written and the call still returns 0.
    for (int i = 0; i < capacity; ++i) out[i] = map(text[i]);
    error = kInsufficientBuffer;
    return 0;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = map(text[i]);
  return static_cast<int>(count);
}

}  // namespace

// Returns 0 so that a caller can set the thread's last error and leave in one statement.
int CodePagesDouble::Fail(DWORD code) noexcept {
  platform::systemMessages().SetLastError(code);
  return 0;
}

LCID CodePagesDouble::GetThreadLocale() noexcept {
  // The log's answer is ignored, so a planned failure does not change the result; GetACP does the
  // same.
  log_.Record("GetThreadLocale");
  return threadLocale;
}

int CodePagesDouble::GetLocaleInfoA(LCID locale, DWORD type, LPSTR out, int capacity) noexcept {
  if (log_.Record("GetLocaleInfoA",
                  std::to_string(locale) + "," + std::to_string(type) + "," + std::to_string(capacity)))
    return Fail(kInvalidParameter);
  const auto found = localeCodePages.find(locale);
  if (found == localeCodePages.end() || capacity < 0) return Fail(kInvalidParameter);
  // The terminator counts too: "1252" needs a capacity of 5.
  const std::size_t needed = found->second.size() + 1;
  if (capacity == 0) return static_cast<int>(needed);
  if (needed > static_cast<std::size_t>(capacity)) return Fail(kInsufficientBuffer);
  std::memcpy(out, found->second.c_str(), needed);
  return static_cast<int>(needed);
}

UINT CodePagesDouble::GetACP() noexcept {
  log_.Record("GetACP");
  return acp;
}

int CodePagesDouble::MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                         int capacity) noexcept {
  if (log_.Record("MultiByteToWideChar", Arguments(codePage, flags, length, capacity)))
    return Fail(conversionFailureCode);
  if (text == nullptr || length == 0 || length < -1 || capacity < 0 || (capacity > 0 && out == nullptr))
    return Fail(kInvalidParameter);
  // With -1 the terminator is part of the count and gets converted. With an explicit length
  // exactly that many bytes are converted, and no terminator is added.
  const std::size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  DWORD error = 0;
  if (codePage == kUtf8) {
    // Decoding comes before the capacity check because the count is in UTF-16 units, not bytes: a
    // 4-byte sequence becomes a surrogate pair and needs room for 2.
    const std::u16string units = core::Utf8ToUtf16(std::string_view(text, count));
    const int result = Convert(
        units.data(), units.size(), out, capacity, [](char16_t c) { return static_cast<WCHAR>(c); }, error);
    return error != 0 ? Fail(error) : result;
  }
  // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  const int result = Convert(
      text, count, out, capacity, [](char c) { return static_cast<WCHAR>(static_cast<unsigned char>(c)); },
      error);
  return error != 0 ? Fail(error) : result;
}

int CodePagesDouble::WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                                         int capacity, LPCSTR defaultChar, BOOL* usedDefault) noexcept {
  if (log_.Record("WideCharToMultiByte", Arguments(codePage, flags, length, capacity)))
    return Fail(conversionFailureCode);
  if (text == nullptr || length == 0 || length < -1 || capacity < 0 || (capacity > 0 && out == nullptr))
    return Fail(kInvalidParameter);
  std::size_t count = 0;
  if (length == -1) {
    while (text[count] != 0) ++count;
    ++count;
  } else {
    count = static_cast<std::size_t>(length);
  }
  // Cleared first, since the mapping below only ever sets it. A size query maps nothing, so it
  // leaves FALSE even for text that would need the default character.
  if (usedDefault != nullptr) *usedDefault = FALSE;
  const char fallback = defaultChar != nullptr ? *defaultChar : '?';
  DWORD error = 0;
  const int result = Convert(
      text, count, out, capacity,
      [&](WCHAR c) {
        if (c <= 0xFF) return static_cast<char>(c);
        if (usedDefault != nullptr) *usedDefault = TRUE;
        return fallback;
      },
      error);
  return error != 0 ? Fail(error) : result;
}

}  // namespace tessarine::testing
