// The conversions of this platform's own form keep Windows' rules: the same expectations hold for
// Windows' kernel32 (under Wine) and for our iconv form.
#include <gtest/gtest.h>

#include "platform/code_pages.h"
#include "platform/system_messages.h"

namespace tessarine {
namespace {

platform::CodePages& pages() { return platform::codePages(); }
DWORD LastError() { return platform::systemMessages().GetLastError(); }

constexpr DWORD kErrInvalidChars = 0x8;     // MB_ERR_INVALID_CHARS
constexpr DWORD kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS

TEST(CodePageForm, MinusOneLengthTakesTheTerminatorAndCapacityZeroAsksForTheSize) {
  const char text[] = "a\xC3\xA9";  // a, e acute
  // Three bytes become two characters, since C3 A9 is one, and the terminator makes three units.
  EXPECT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);
  // Filled with ones, so that the final 0 can only have been written by the conversion.
  WCHAR out[3] = {1, 1, 1};
  ASSERT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 3), 3);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], 0xE9);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, text, 3, nullptr, 0), 2)
      << "an explicit length has no terminator";
}

TEST(CodePageForm, TooSmallABufferFailsWithInsufficientBuffer) {
  WCHAR out[2];
  // Cleared first, so that the code read below must come from the conversion.
  platform::systemMessages().SetLastError(0);
  EXPECT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 2), 0);
  EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[2];
  EXPECT_EQ(pages().WideCharToMultiByte(CP_UTF8, 0, OLESTR("abc"), -1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePageForm, InvalidInputFailsOnlyWhenAskedTo) {
  WCHAR out[4] = {};
  // With the flag a bad byte fails the whole call; without it the byte becomes U+FFFD and the
  // result counts three units: a, the replacement and the terminator.
  EXPECT_EQ(pages().MultiByteToWideChar(CP_UTF8, kErrInvalidChars, "a\xFF", -1, out, 4), 0);
  EXPECT_EQ(LastError(), ERROR_NO_UNICODE_TRANSLATION);
  ASSERT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, "a\xFF", -1, out, 4), 3);
  EXPECT_EQ(out[1], 0xFFFD);
  // A high surrogate with no low one after it has no valid UTF-8 form.
  const WCHAR lone[] = {0xD800, 0};
  char narrow[8];
  EXPECT_EQ(pages().WideCharToMultiByte(CP_UTF8, kWcErrInvalidChars, lone, -1, narrow, 8, nullptr, nullptr),
            0);
  EXPECT_EQ(LastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageForm, BadArgumentsFailWithInvalidParameter) {
  WCHAR out[4];
  // The calls run while the array is being built, so by the loop the last error could only be that
  // of the last call. That is why the length 0 case is made again below to check its code.
  struct {
    const char* what;
    int result;
  } cases[] = {
      {"no text", pages().MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, out, 4)},
      {"length 0", pages().MultiByteToWideChar(CP_UTF8, 0, "a", 0, out, 4)},
      {"negative capacity", pages().MultiByteToWideChar(CP_UTF8, 0, "a", -1, out, -1)},
      {"unknown code page", pages().MultiByteToWideChar(12345, 0, "a", -1, out, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, 0) << c.what;
  }
  platform::systemMessages().SetLastError(0);
  EXPECT_EQ(pages().MultiByteToWideChar(CP_UTF8, 0, "a", 0, out, 4), 0);
  EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePageForm, CharacterOutsideTheCodePageBecomesTheDefaultCharacter) {
  const WCHAR text[] = {0x20AC, 0x4E00, 0};  // euro sign (0x80 in 1252), a CJK ideograph
  char out[4] = {};
  BOOL usedDefault = FALSE;
  // One byte for each character and one for the terminator.
  ASSERT_EQ(pages().WideCharToMultiByte(1252, 0, text, -1, out, 4, nullptr, &usedDefault), 3);
  // Where char is signed, 0x80 is stored as a negative number and would not equal 0x80 without the
  // cast.
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x80);
  EXPECT_EQ(out[1], '?');
  EXPECT_TRUE(usedDefault);
}

// Which code pages these constants select depends on the machine and its locale, so the text stays
// within ASCII.
TEST(CodePageForm, ThreadCodePageConvertsAscii) {
  WCHAR out[4] = {};
  EXPECT_EQ(pages().MultiByteToWideChar(CP_THREAD_ACP, 0, "abc", -1, out, 4), 4);
  EXPECT_EQ(out[2], u'c');
  EXPECT_EQ(pages().MultiByteToWideChar(CP_ACP, 0, "\n", -1, out, 4), 2);
  EXPECT_EQ(out[0], u'\n');
}

TEST(CodePageForm, ThreadLocaleNamesItsCodePageInDecimal) {
  char text[7] = {};
  // A null buffer of size 0 asks for the size, which includes the terminator; more than 1
  // therefore means at least one digit.
  const int size = pages().GetLocaleInfoA(pages().GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, nullptr, 0);
  ASSERT_GT(size, 1);
  ASSERT_EQ(pages().GetLocaleInfoA(pages().GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text, 7), size);
  // Stops one short of size, because the last character is the terminator and not a digit.
  for (int i = 0; i + 1 < size; ++i) EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
  EXPECT_EQ(text[size - 1], 0);
}

}  // namespace
}  // namespace tessarine
