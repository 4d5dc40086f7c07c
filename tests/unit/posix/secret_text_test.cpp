// The text handed to the logon check: UTF-16 as UTF-8, exactly, in a buffer of its own size.
#include "platform/posix/secret_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarine::testing {
namespace {

struct SecretCase {
  const char* what;
  std::u16string text;
  bool accepted;
  const char* utf8;  // when accepted
};

TEST(SecretText, HoldsTheTextAsUtf8AndRefusesUnpairedSurrogates) {
  const SecretCase cases[] = {
      {"empty", u"", true, ""},
      {"ASCII", u"pass word", true, "pass word"},
      // The characters at each edge of the lengths that UTF-8 gives them.
      {"last of one byte", u"\u007F", true, "\x7F"},
      {"first of two bytes", u"\u0080", true, "\xC2\x80"},
      {"last of two bytes", u"\u07FF", true, "\xDF\xBF"},
      {"first of three bytes", u"\u0800", true, "\xE0\xA0\x80"},
      {"last of three bytes", u"\uFFFF", true, "\xEF\xBF\xBF"},
      {"first of four bytes", u"\U00010000", true, "\xF0\x90\x80\x80"},
      {"last of four bytes", u"\U0010FFFF", true, "\xF4\x8F\xBF\xBF"},
      {"mixed", u"a\u00E9\u20AC\U0001F600", true, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD800), false, nullptr},
      {"high surrogate before a letter", std::u16string(1, char16_t(0xD800)) + u"a", false, nullptr},
      {"low surrogate alone", std::u16string(1, char16_t(0xDC00)) + u"a", false, nullptr},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::posix::SecretText secret;
    ASSERT_EQ(secret.Assign(c.text.c_str()), c.accepted);
    EXPECT_STREQ(secret.c_str(), c.accepted ? c.utf8 : "");
  }
}

}  // namespace
}  // namespace tessarine::testing
