// The error text over the system's own message table: the text of a code is the system's message
// without its line end, also for a message that holds inserts (%1), which stay as they are.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "objects/error_text.h"
#include "platform/automation.h"

namespace tessarine::testing {
namespace {

std::u16string SystemText(DWORD code) {
  WCHAR* buffer = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string text = buffer != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(buffer)) : u"";
  ::LocalFree(buffer);
  if (text.size() > 2) text.resize(text.size() - 2);
  return text;
}

struct MessageCase {
  DWORD code;
  bool hasInsert;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << "code " << c.code; }

class ErrorTextOverTheSystemsMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorTextOverTheSystemsMessages, IsTheSystemsMessageInBothForms) {
  const MessageCase c = GetParam();
  const std::u16string expected = SystemText(c.code);
  ASSERT_GT(expected.size(), 2u) << "the system has no message for " << c.code;
  ASSERT_EQ(expected.find(u"%1") != std::u16string::npos, c.hasInsert)
      << "the system's message for " << c.code;
  for (const TextForm form : {TextForm::Wide, TextForm::Narrow}) {
    BSTR text = nullptr;
    ASSERT_EQ(FormatErrorText(c.code, form, &text), S_OK);
    const std::u16string got =
        text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"";
    platform::automation().SysFreeString(text);
    EXPECT_TRUE(got == expected) << "code " << c.code << (form == TextForm::Wide ? ", wide" : ", narrow")
                                 << ": " << got.size() << " units, the system's message " << expected.size();
  }
}

// The printer name is invalid; access is denied; a module's bad format (its message names the
// module with an insert, which a call without the arguments' array must leave as it is).
INSTANTIATE_TEST_SUITE_P(Codes, ErrorTextOverTheSystemsMessages,
                         ::testing::Values(MessageCase{ERROR_INVALID_PRINTER_NAME, false},
                                           MessageCase{ERROR_ACCESS_DENIED, false},
                                           MessageCase{ERROR_BAD_EXE_FORMAT, true}));

}  // namespace
}  // namespace tessarine::testing
