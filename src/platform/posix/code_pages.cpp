// Locale and code pages over the C library's locales and iconv.
//
// A POSIX thread's locale (uselocale) has one code set, which stands for both its locale's
// default ANSI code page and the thread's ANSI code page: a UTF-8 locale is code page 65001, the
// plain "C" locale US-ASCII (20127). GetThreadLocale names that locale LOCALE_USER_DEFAULT, the
// one locale GetLocaleInfoA answers for (with LOCALE_SYSTEM_DEFAULT); GetACP, CP_ACP and
// CP_THREAD_ACP all mean the calling thread's code page. The conversions keep Windows' rules:
// a length of -1 takes the terminator along, a capacity of 0 asks for the size, and errors set
// the codes that Windows sets.
#include "../code_pages.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

struct CodePageName {
  UINT codePage;
  const char* iconvName;  // also the code set name that nl_langinfo(CODESET) gives
};

// Code page -> iconv; the first row of a code page is the one used for conversions. Further
// rows only name code sets that the C library reports under other names.
constexpr CodePageName kCodePages[] = {
    {65001, "UTF-8"},       {20127, "ANSI_X3.4-1968"},
    {20127, "ASCII"},       {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {1250, "CP1250"},       {1251, "CP1251"},
    {1252, "CP1252"},       {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},
    {1256, "CP1256"},       {1257, "CP1257"},
    {1258, "CP1258"},       {874, "CP874"},
    {874, "TIS-620"},       {932, "CP932"},
    {932, "SHIFT_JIS"},     {936, "CP936"},
    {936, "GBK"},           {936, "GB2312"},
    {949, "CP949"},         {950, "CP950"},
    {950, "BIG5"},          {437, "CP437"},
    {850, "CP850"},         {866, "CP866"},
    {20866, "KOI8-R"},      {21866, "KOI8-U"},
    {20932, "EUC-JP"},      {51949, "EUC-KR"},
    {54936, "GB18030"},
};

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr DWORD kKnownMultiByteFlags =
    MB_PRECOMPOSED | 0x2 /* composite */ | 0x4 /* glyph chars */ | MB_ERR_INVALID_CHARS;
constexpr DWORD kKnownWideFlags =
    0x10 | 0x20 | 0x40 | 0x200 | 0x400;  // discard, sep, default, composite, no best fit

// The calling thread's code page; 0 for a code set without one.
UINT ThreadCodePage() noexcept {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return 0;
  for (const auto& row : kCodePages)
    if (strcasecmp(row.iconvName, codeset) == 0) return row.codePage;
  return 0;
}

UINT ProcessCodePage() noexcept {
  const UINT page = ThreadCodePage();
  return page != 0 ? page : CP_UTF8;
}

// The iconv name of a code page as the conversion calls take it, or null.
const char* IconvName(UINT codePage) noexcept {
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) codePage = ProcessCodePage();
  for (const auto& row : kCodePages)
    if (row.codePage == codePage) return row.iconvName;
  return nullptr;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) noexcept : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` whole into `out`. At input that the conversion cannot take, `onInvalid` gets
  // the rest of the input; it appends any replacement and returns how many bytes to skip, or 0
  // to give up (then Convert returns false).
  template <typename OnInvalid>
  bool Convert(std::string_view in, std::string& out, OnInvalid onInvalid) {
    char* inAt = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char chunk[512];
    while (inLeft > 0) {
      char* outAt = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t r = iconv(cd_, &inAt, &inLeft, &outAt, &outLeft);
      out.append(chunk, static_cast<std::size_t>(outAt - chunk));
      if (r != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (errno != EILSEQ && errno != EINVAL) return false;
      const std::size_t skip = onInvalid(std::string_view(inAt, inLeft), out);
      if (skip == 0 || skip > inLeft) return false;
      inAt += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* outAt = chunk;
    std::size_t outLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &outAt, &outLeft);  // any shift back to the initial state
    out.append(chunk, static_cast<std::size_t>(outAt - chunk));
    return true;
  }

 private:
  iconv_t cd_;
};

int Fail(DWORD code) noexcept {
  posix::SetLastError(code);
  return 0;
}

// Hands out `count` units of `result`, or only the size when the capacity is 0.
template <typename Char>
int Deliver(const Char* result, std::size_t count, Char* out, int capacity) noexcept {
  if (count > 0x7FFFFFFF) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (capacity == 0) return static_cast<int>(count);
  if (count > static_cast<std::size_t>(capacity)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, result, count * sizeof(Char));
  return static_cast<int>(count);
}

bool IsUtf8(const char* name) noexcept { return std::strcmp(name, "UTF-8") == 0; }

class PosixCodePages final : public CodePages {
 public:
  LCID GetThreadLocale() noexcept override { return LOCALE_USER_DEFAULT; }

  int GetLocaleInfoA(LCID locale, DWORD type, LPSTR out, int capacity) noexcept override {
    if (capacity < 0 || (capacity > 0 && out == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
    if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT)
      return Fail(ERROR_INVALID_PARAMETER);
    if ((type & 0x0FFFFFFFu) != LOCALE_IDEFAULTANSICODEPAGE || (type & 0x20000000u) != 0)
      return Fail(ERROR_INVALID_FLAGS);
    // A code set without a code page reads "0", as a locale without an ANSI code page does.
    const std::string text = std::to_string(ThreadCodePage());
    return Deliver(text.c_str(), text.size() + 1, out, capacity);
  }

  UINT GetACP() noexcept override { return ProcessCodePage(); }

  int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                          int capacity) noexcept override {
    if (text == nullptr || length == 0 || length < -1 || capacity < 0 || (capacity > 0 && out == nullptr) ||
        (out != nullptr && static_cast<const void*>(out) == static_cast<const void*>(text)))
      return Fail(ERROR_INVALID_PARAMETER);
    const char* name = IconvName(codePage);
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~kKnownMultiByteFlags) != 0 || (IsUtf8(name) && (flags & ~MB_ERR_INVALID_CHARS) != 0))
      return Fail(ERROR_INVALID_FLAGS);
    const std::size_t bytes = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    try {
      Iconv convert(kUtf16, name);
      if (!convert.ok()) return Fail(ERROR_INVALID_PARAMETER);
      bool untranslatable = false;
      std::string units;
      const bool done =
          convert.Convert(std::string_view(text, bytes), units, [&](std::string_view, std::string& o) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) {
              untranslatable = true;
              return std::size_t{0};
            }
            const char16_t replacement = u'\xFFFD';
            o.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
            return std::size_t{1};
          });
      if (untranslatable) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      if (!done) return Fail(ERROR_INVALID_PARAMETER);
      std::u16string wide(units.size() / 2, u'\0');
      std::memcpy(wide.data(), units.data(), wide.size() * 2);
      return Deliver(wide.data(), wide.size(), out, capacity);
    } catch (...) {
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }

  int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int capacity,
                          LPCSTR defaultChar, BOOL* usedDefault) noexcept override {
    if (text == nullptr || length == 0 || length < -1 || capacity < 0 || (capacity > 0 && out == nullptr) ||
        (out != nullptr && static_cast<const void*>(out) == static_cast<const void*>(text)))
      return Fail(ERROR_INVALID_PARAMETER);
    const char* name = IconvName(codePage);
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const bool utf8 = IsUtf8(name);
    if (utf8 && (defaultChar != nullptr || usedDefault != nullptr)) return Fail(ERROR_INVALID_PARAMETER);
    if (utf8 ? (flags & ~WC_ERR_INVALID_CHARS) != 0 : (flags & ~kKnownWideFlags) != 0)
      return Fail(ERROR_INVALID_FLAGS);
    std::size_t units = 0;
    if (length == -1) {
      while (text[units] != 0) ++units;
      ++units;
    } else {
      units = static_cast<std::size_t>(length);
    }
    if (usedDefault != nullptr) *usedDefault = FALSE;
    try {
      Iconv convert(name, kUtf16);
      if (!convert.ok()) return Fail(ERROR_INVALID_PARAMETER);
      bool untranslatable = false;
      std::string bytes;
      const std::string_view in(reinterpret_cast<const char*>(text), units * 2);
      const bool done = convert.Convert(in, bytes, [&](std::string_view rest, std::string& o) {
        // The unit, or surrogate pair, that the code page cannot take.
        char16_t first = 0, second = 0;
        std::memcpy(&first, rest.data(), rest.size() >= 2 ? 2 : 0);
        if (rest.size() >= 4) std::memcpy(&second, rest.data() + 2, 2);
        const bool pair = first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF;
        if (utf8) {
          if ((flags & WC_ERR_INVALID_CHARS) != 0) {
            untranslatable = true;
            return std::size_t{0};
          }
          o += "\xEF\xBF\xBD";  // an unpaired surrogate becomes U+FFFD
        } else {
          o += defaultChar != nullptr ? defaultChar[0] : '?';
          if (usedDefault != nullptr) *usedDefault = TRUE;
        }
        return std::size_t{pair ? 4u : 2u};
      });
      if (untranslatable) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      if (!done) return Fail(ERROR_INVALID_PARAMETER);
      return Deliver(bytes.data(), bytes.size(), out, capacity);
    } catch (...) {
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
};

}  // namespace

CodePages& OwnCodePages() noexcept {
  static PosixCodePages pages;
  return pages;
}

}  // namespace tessarine::platform
