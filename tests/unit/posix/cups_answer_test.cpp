// The scheduler's answer to a request for its queues, read from its bytes.
#include "platform/posix/cups_answer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tessarine::platform::posix {
namespace {

// The bytes of one attribute: its tag, name and value.
std::string Attribute(unsigned char tag, const std::string& name, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  out += static_cast<char>(name.size() >> 8);
  out += static_cast<char>(name.size() & 0xFF);
  out += name;
  out += static_cast<char>(value.size() >> 8);
  out += static_cast<char>(value.size() & 0xFF);
  return out + value;
}

std::string Short(std::size_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; }

// An answer with `status`: the operation group, then `body`, then the end tag.
std::string Answer(const std::string& body, int status = 0) {
  return std::string("\x02\x00", 2) + Short(static_cast<std::size_t>(status)) +
         std::string("\x00\x00\x00\x01", 4) + "\x01" + Attribute(0x47, "attributes-charset", "utf-8") +
         Attribute(0x48, "attributes-natural-language", "en") + body + "\x03";
}

// A printer group that begins with `attributes`.
std::string Group(const std::string& attributes) {
  std::string out(1, '\x04');
  return out += attributes;
}

std::string Printer(const std::string& name) { return Group(Attribute(0x42, "printer-name", name)); }

struct AnswerCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
};

class QueuesAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(QueuesAnswers, GiveThePrinterNamesInOrder) {
  const AnswerCase& c = GetParam();
  QueuesAnswer answer;
  ASSERT_TRUE(
      ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), answer));
  EXPECT_EQ(answer.names, c.names);
  EXPECT_EQ(answer.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QueuesAnswers,
    ::testing::Values(
        AnswerCase{"printers", Answer(Printer("A") + Printer("B") + Printer("C")), {"A", "B", "C"}},
        AnswerCase{"none", Answer(""), {}},
        AnswerCase{
            "name with a language",
            Answer(Group("") + Attribute(0x36, "printer-name", Short(5) + "en-us" + Short(4) + "Lab1")),
            {"Lab1"}},
        AnswerCase{"more values: the first counts",
                   Answer(Printer("A") + Attribute(0x42, "", "A2") + Printer("B")),
                   {"A", "B"}},
        AnswerCase{"another group's printer-name",
                   Answer(Attribute(0x42, "printer-name", "Op") + Printer("A")),
                   {"A"}},
        AnswerCase{
            "another tag", Answer(Group("") + Attribute(0x44, "printer-name", "K") + Printer("A")), {"A"}},
        AnswerCase{
            "other attributes around it",
            Answer(Group("") + Attribute(0x45, "printer-uri-supported", "ipp://h/printers/A") +
                   Attribute(0x42, "printer-name", "A") + Attribute(0x23, "printer-state", "\0\0\0\3")),
            {"A"}},
        AnswerCase{"a NUL in the name", Answer(Printer(std::string("A\0B", 3)) + Printer("C")), {"C"}},
        AnswerCase{"an empty name", Answer(Printer("")), {""}},
        // The tag of a type beyond a byte's is the first four bytes of the value, whose length
        // counts them.
        AnswerCase{"an extension tag",
                   Answer(Group(Attribute(0x7F, "x", std::string("\x00\x00\x40\x00y", 5))) +
                          Attribute(0x42, "printer-name", "A")),
                   {"A"}},
        AnswerCase{
            "a printer-name of an extension type",
            Answer(Group(Attribute(0x7F, "printer-name", std::string("\x00\x00\x40\x00", 4))) + Printer("A")),
            {"A"}},
        AnswerCase{
            "a collection holding a printer-name",
            Answer(Group("") + Attribute(0x34, "printer-info-col", "") + Attribute(0x4A, "", "printer-name") +
                   Attribute(0x42, "printer-name", "Inner") + Attribute(0x37, "", "") + Printer("A")),
            {"A"}},
        AnswerCase{"the end of a collection outside any, at its tag",
                   Answer(Printer("A") + std::string("\x37\xFF\xFF", 3) + Printer("B")),
                   {"A"}},
        AnswerCase{"a name of the longest length",
                   Answer(Printer(std::string(65535, 'n'))),
                   {std::string(65535, 'n')}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(QueuesAnswer, KeepsTheStatusCode) {
  const std::string bytes = Answer("", 0x0406);
  QueuesAnswer answer;
  ASSERT_TRUE(ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), answer));
  EXPECT_EQ(answer.status, 0x0406);
}

// An answer cut anywhere before its end tag is no answer, wherever the cut falls: in the header,
// in a tag, a length, a name or a value.
TEST(QueuesAnswer, CutAnywhereIsNoAnswer) {
  const std::string whole = Answer(Printer("First") + Group("") +
                                   Attribute(0x36, "printer-name", Short(2) + "en" + Short(6) + "Second"));
  for (std::size_t size = 0; size < whole.size(); ++size) {
    QueuesAnswer answer;
    EXPECT_FALSE(ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(whole.data()), size, answer))
        << size;
  }
}

TEST(QueuesAnswer, BrokenFormsAreNoAnswer) {
  const std::vector<std::string> broken = {
      Answer(std::string(1, '\0') + Printer("A")),                           // a group tag 0
      Answer(Group("") + Attribute(0x36, "printer-name", Short(9) + "en")),  // a language past its value
      Answer(Group("") +
             Attribute(0x36, "printer-name", Short(2) + "en" + Short(3) + "AB")),  // a text past it
  };
  for (const auto& bytes : broken) {
    QueuesAnswer answer;
    EXPECT_FALSE(
        ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), answer));
  }
}

}  // namespace
}  // namespace tessarine::platform::posix
