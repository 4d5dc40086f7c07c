// The error text of a saved code: the system's message without its last two characters, in the
// wide or the narrow form; and the status made from the last error.
#include "objects/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "listing_fixture.h"
#include "objects/printers.h"
#include "objects/security.h"

namespace tessarine::testing {
namespace {

// The tests set the message themselves, but the number is also written out in the expected
// FormatMessage arguments, so the two must change together.
constexpr DWORD kCode = 1801;

struct TextCase {
  const char* message;
  std::u16string expected;
};

// Each TEST_P of this fixture runs once for the wide and once for the narrow form, with the same
// expectations.
class ErrorText : public ListingFixture, public ::testing::WithParamInterface<TextForm> {};

// The cut goes by length alone and does not look for a line end: "abc" loses "bc", while "ab" is
// not longer than two and stays whole.
TEST_P(ErrorText, DropsExactlyTheLastTwoCharactersOfLongerMessages) {
  const TextCase cases[] = {
      {"The printer name is invalid.\r\n", u"The printer name is invalid."},
      {"abc", u"a"},
      {"ab", u"ab"},
      {"a", u"a"},
      {"", u""},
  };
  for (const auto& c : cases) {
    messages.SetMessage(kCode, c.message);
    BSTR text = nullptr;
    ASSERT_EQ(FormatErrorText(kCode, GetParam(), &text), S_OK);
    // An empty message still gives an allocated, empty string; null is kept for a code that has no
    // message at all.
    ASSERT_NE(text, nullptr) << c.message;
    EXPECT_EQ(Text(text), c.expected) << c.message;
    // The string's own stored length must be the shortened one; a zero written into a longer
    // string would not do.
    EXPECT_EQ(automation.SysStringLen(text), c.expected.size()) << c.message;
    automation.SysFreeString(text);
  }
  EXPECT_EQ(messages.LiveBuffers(), 0);
}

TEST_P(ErrorText, RequestsTheSystemMessageInTheUsersLanguage) {
  messages.SetMessage(kCode, "x\r\n");
  BSTR text = nullptr;
  ASSERT_EQ(FormatErrorText(kCode, GetParam(), &text), S_OK);
  automation.SysFreeString(text);
  const char* call = GetParam() == TextForm::Wide ? "FormatMessageW" : "FormatMessageA";
  EXPECT_EQ(log.Calls().front(), std::string(call) + "(4864,1801,1024)");
  EXPECT_EQ(log.CountOf("LocalFree"), 1u);
}

TEST_P(ErrorText, CodeWithoutMessageGivesANullString) {
  // The log's address is just a non-null marker that is never followed. Here it shows that a
  // missing message sets the out value to null and still counts as success.
  BSTR text = reinterpret_cast<BSTR>(&log);
  EXPECT_EQ(FormatErrorText(4242, GetParam(), &text), S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST_P(ErrorText, StringThatCannotBeMadeGivesOutOfMemoryAndReleasesTheBuffer) {
  messages.SetMessage(kCode, "Some text.\r\n");
  // Both ways of making a string are set to fail, so the test does not depend on which one a form
  // uses.
  log.FailAlways("SysAllocString");
  log.FailAlways("SysAllocStringLen");
  BSTR text = reinterpret_cast<BSTR>(&log);
  EXPECT_EQ(FormatErrorText(kCode, GetParam(), &text), E_OUTOFMEMORY);
  // On failure the marker must still be there: the out value is written only once there is a
  // result.
  EXPECT_EQ(text, reinterpret_cast<BSTR>(&log));
  EXPECT_EQ(messages.LiveBuffers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, ErrorText, ::testing::Values(TextForm::Wide, TextForm::Narrow),
                         [](const auto& info) { return info.param == TextForm::Wide ? "Wide" : "Narrow"; });

class NarrowErrorText : public ListingFixture {};

TEST_F(NarrowErrorText, ConvertsInTheConversionCodePageSizingFirst) {
  UseNarrowFamily();
  // The locale gives its code page as decimal text, which must turn up as the number 1253 in the
  // conversion calls.
  pages.localeCodePages[pages.threadLocale] = "1253";
  messages.SetMessage(kCode, "abc\r\n");
  BSTR text = nullptr;
  ASSERT_EQ(FormatErrorText(kCode, TextForm::Narrow, &text), S_OK);
  EXPECT_EQ(Text(text), u"abc");
  automation.SysFreeString(text);
  std::vector<std::string> conversions;
  for (const auto& call : log.Calls())
    if (call.rfind("MultiByteToWideChar", 0) == 0) conversions.push_back(call);
  // The first call has capacity 0 and asks for the size; the second passes the 4 it was given,
  // "abc" and its terminator. The line end is already gone by then, or the size would be 6.
  EXPECT_EQ(conversions, (std::vector<std::string>{"MultiByteToWideChar(1253,0,-1,0)",
                                                   "MultiByteToWideChar(1253,0,-1,4)"}));
}

TEST_F(NarrowErrorText, SizeOfZeroCountsAsAFailedAllocation) {
  messages.SetMessage(kCode, "abc\r\n");
  // A conversion that answers 0 must end the work as out of memory, with the out value untouched
  // and the message buffer still released.
  log.FailCall("MultiByteToWideChar");
  BSTR text = reinterpret_cast<BSTR>(&log);
  EXPECT_EQ(FormatErrorText(kCode, TextForm::Narrow, &text), E_OUTOFMEMORY);
  EXPECT_EQ(text, reinterpret_cast<BSTR>(&log));
  EXPECT_EQ(messages.LiveBuffers(), 0);
}

class PrintersErrorString : public ListingFixture {};

TEST_F(PrintersErrorString, NewObjectDescribesCodeZeroInItsFamilysForm) {
  messages.SetMessage(0, "The operation completed successfully.\r\n");
  // The wide pass has to come first, because nothing in the loop switches back from the narrow
  // family.
  for (bool narrow : {false, true}) {
    if (narrow) UseNarrowFamily();
    CPrinters printers;
    printers.FinalConstruct();
    EXPECT_EQ(printers.isNT(), !narrow);
    BSTR text = nullptr;
    ASSERT_EQ(printers.GetErrorString(&text), S_OK);
    EXPECT_EQ(Text(text), u"The operation completed successfully.");
    automation.SysFreeString(text);
    EXPECT_EQ(log.CountOf(narrow ? "FormatMessageA" : "FormatMessageW"), 1u);
    // The counts are those of one pass: the wide pass's FormatMessageW must no longer be in the
    // log when the narrow pass expects none.
    EXPECT_EQ(log.CountOf(narrow ? "FormatMessageW" : "FormatMessageA"), 0u);
  }
}

// Security has no family flag: on the narrow family too its text comes in the wide form.
TEST_F(PrintersErrorString, SecurityRequestsTheWideMessageOnEveryFamily) {
  messages.SetMessage(0, "The operation completed successfully.\r\n");
  for (bool narrow : {false, true}) {
    if (narrow) UseNarrowFamily();
    CSecurity security;
    // Unlike CPrinters, this object has a Construct step with a status of its own, run before
    // FinalConstruct.
    ASSERT_EQ(security.Construct(), S_OK);
    security.FinalConstruct();
    BSTR text = nullptr;
    ASSERT_EQ(security.GetErrorString(&text), S_OK);
    EXPECT_EQ(Text(text), u"The operation completed successfully.");
    automation.SysFreeString(text);
    EXPECT_EQ(log.CountOf("FormatMessageW"), 1u) << (narrow ? "narrow" : "wide");
    EXPECT_EQ(log.CountOf("FormatMessageA"), 0u) << (narrow ? "narrow" : "wide");
  }
}

TEST_F(PrintersErrorString, OutOfMemoryLeavesTheOutValueAndTheSavedCode) {
  CPrinters printers;
  printers.FinalConstruct();
  messages.SetMessage(0, "Done.\r\n");
  log.FailAlways("SysAllocString");
  BSTR text = reinterpret_cast<BSTR>(&log);
  EXPECT_EQ(printers.GetErrorString(&text), E_OUTOFMEMORY);
  EXPECT_EQ(text, reinterpret_cast<BSTR>(&log));
  // Running out of memory is reported through the return value only; the saved code stays 0, so a
  // later call would still describe the same error.
  EXPECT_EQ(printers.lastError(), 0u);
}

// Zero means success, and a code that is already negative as an HRESULT passes through unchanged.
// Any other keeps its low 16 bits under 0x80070000, so 5 gives 0x80070005 and 0x12345 loses its
// leading 1 to give 0x80072345.
TEST_F(PrintersErrorString, StatusFromLastErrorIsTheWin32Rule) {
  const struct {
    DWORD code;
    HRESULT status;
  } cases[] = {{5, static_cast<HRESULT>(0x80070005)},
               {0, S_OK},
               {0x12345, static_cast<HRESULT>(0x80072345)},
               {0x80004005, static_cast<HRESULT>(0x80004005)}};
  for (const auto& c : cases) {
    messages.SetLastError(c.code);
    EXPECT_EQ(StatusFromLastError(), c.status) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace tessarine::testing
