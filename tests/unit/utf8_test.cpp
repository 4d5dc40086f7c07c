// The UTF-8 conversions that carry the POSIX platform's texts (printer names, profile entries,
// stored registry values, module paths): malformed input becomes U+FFFD a byte at a time, and
// nothing is read beyond the text, even where the memory after it would complete a sequence.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tessarine::core {
namespace {

// Runs tables of texts through Utf8ToUtf16, FirstInvalidUtf8 and Utf16ToUtf8 and compares each
// result in full. Every row becomes a test of its own; a decoding row checks both the text and the
// place of the first bad byte. Inputs are views with their own length, so a row can end in the
// middle of a sequence whose missing part still lies in memory.
struct Utf8Case {
  const char* what;
  std::string_view bytes;
  std::u16string_view text;
  // A byte offset, not a count of characters: in "a\xE2\x82z" the bad sequence starts at 1.
  std::size_t firstInvalid;
};

// What FirstInvalidUtf8 is expected to return for well-formed text.
constexpr std::size_t kNone = std::string_view::npos;

class Utf8Decode : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, GivesTheCodePointsOrOneReplacementPerBadByte) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().bytes), GetParam().text) << GetParam().what;
  EXPECT_EQ(FirstInvalidUtf8(GetParam().bytes), GetParam().firstInvalid) << GetParam().what;
}

// The three-byte euro sign, of which the texts below see only the first two bytes.
constexpr char kEuro[] = "\xE2\x82\xAC";

// The overlong rows sit just under each form's lower limit: E0 9F BF would give U+07FF, which fits
// in two bytes, and F0 8F BF BF would give U+FFFF, which fits in three. Tests are named by index
// because the descriptions contain blanks, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(Utf8Case{"plain text", "abc", u"abc", kNone},
                      Utf8Case{"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               u"\u00E9\u20AC\U0001F600", kNone},
                      Utf8Case{"a sequence cut short by the end of the text", std::string_view(kEuro, 2),
                               u"\uFFFD\uFFFD", 0},
                      Utf8Case{"a sequence cut short inside the text", "a\xE2\x82z", u"a\uFFFD\uFFFDz", 1},
                      Utf8Case{"a lone continuation byte", "\x80", u"\uFFFD", 0},
                      Utf8Case{"an overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD", 0},
                      Utf8Case{"an overlong three-byte form", "x\xE0\x80\xAF", u"x\uFFFD\uFFFD\uFFFD", 1},
                      Utf8Case{"the largest overlong three-byte form", "\xE0\x9F\xBF",
                               u"\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"the largest overlong four-byte form", "\xF0\x8F\xBF\xBF",
                               u"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"a lead byte of no form", "\xF8\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"the last encoded surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
                      Utf8Case{"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", kNone}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct Utf16Case {
  const char* what;
  std::u16string_view text;
  std::string_view bytes;
};

class Utf16Encode : public ::testing::TestWithParam<Utf16Case> {};

// The replacement U+FFFD takes three bytes, EF BF BD, for each unpaired unit, so two surrogates in
// the wrong order give six.
TEST_P(Utf16Encode, GivesTheBytesOrAReplacementForAnUnpairedSurrogate) {
  EXPECT_EQ(Utf16ToUtf8(GetParam().text), GetParam().bytes) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Encode,
    ::testing::Values(Utf16Case{"one to four bytes", u"a\u00E9\u20AC\U0001F600",
                                "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      Utf16Case{"the first and last code point of each length",
                                u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
                                "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"
                                "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                      Utf16Case{"a high surrogate whose pair lies past the text's end",
                                std::u16string_view(u"\xD800\xDC00", 1), "\xEF\xBF\xBD"},
                      Utf16Case{"a lone low surrogate", u"a\xDC00z", "a\xEF\xBF\xBDz"},
                      Utf16Case{"a high surrogate at the end", u"a\xD800", "a\xEF\xBF\xBD"},
                      Utf16Case{"a high surrogate before a letter", u"\xD800z", "\xEF\xBF\xBDz"},
                      Utf16Case{"a pair in the wrong order", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A null pointer counts as no text. The cast gives the null its character-pointer type.
TEST(Utf16Encode, ANullTextIsEmpty) { EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), ""); }

}  // namespace
}  // namespace tessarine::core
