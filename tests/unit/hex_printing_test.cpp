// Hexadecimal text printed as bytes: the digit rule, pairing, the dropped last character and the
// cases that send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex_decode.h"
#include "printing_doubles.h"

namespace tessarine::testing {
namespace {

struct HexCase {
  const char* name;
  std::u16string text;
  std::vector<BYTE> printed;  // empty: nothing is sent
};

// A pair gives the high digit shifted left by four, ORed with the low digit and cut to eight bits,
// and letters go on past F up to Z, which is 35. So G0 is 16 shifted to 256, which leaves 0x00; zz
// is 0x230 OR 0x23, which leaves 0x33 where adding would have left 0x53. Characters that are no
// digit count as zero but still take their place in a pair, as the line breaks in the last row do.
const HexCase kHexCases[] = {
    {"Hello", u"48656C6C6F", Bytes({0x48, 0x65, 0x6C, 0x6C, 0x6F})},
    {"SmallAndCapitalLettersMix", u"ffFFfFFf9a", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x9A})},
    {"UnpairedLastCharacterDropped", u"414", Bytes({0x41})},
    {"EmptyTextSendsNothing", u"", {}},
    {"SingleCharacterSendsNothing", u"4", {}},
    {"HighLetterBeyondFWrapsToZero", u"G0", Bytes({0x00})},
    {"LowLetterBeyondFIsOredIn", u"0G", Bytes({0x10})},
    {"OverlappingBitsAreOredNotAdded", u"1Zzz", Bytes({0x33, 0x33})},
    {"CharactersOutsideTheTableCountZero", u"-1 7", Bytes({0x01, 0x07})},
    {"OnlyTheLowEightBitsCount", u"\u01410\u0130\u0131", Bytes({0xA0, 0x01})},
    {"SpacesAndLineBreaksAreDigitsToo", u"4\n\r1", Bytes({0x40, 0x01})},
};

// The plain TEST cases below use the same suite name without this class; that is allowed because
// the TEST_P ones are registered under the prefixed name Texts/HexPrinting.
class HexPrinting : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexPrinting, PrintsTheBytesOfThePairs) {
  const HexCase& c = GetParam();
  PrintingDoubles d;
  // A marker planted before the call: finding it in lastError() shows that the method read the
  // thread's code even when it sent nothing.
  d.messages.SetLastError(1234);
  platform::UniqueBstr text = MakeBstr(c.text);
  // Neither 0 nor 1, so either expected value shows that the method wrote its result.
  LONG success = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  if (c.printed.empty()) {
    EXPECT_EQ(success, 0);
    EXPECT_TRUE(d.SpoolerCalls().empty());
    EXPECT_EQ(d.printers.lastError(), 1234u) << "the thread's last error is saved all the same";
  } else {
    EXPECT_EQ(success, 1);
    ASSERT_EQ(d.spooler.jobs.size(), 1u);
    EXPECT_EQ(d.spooler.jobs[0].bytes, c.printed);
    // One buffer of exactly the bytes needed.
    EXPECT_EQ(d.Allocations(), std::vector<std::string>{AllocationOf(c.printed.size())});
  }
}

// gtest builds the test's name from the row's name, so a row needs a unique one without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, HexPrinting, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexPrinting, NullTextSendsNothingAndGivesZero) {
  PrintingDoubles d;
  LONG success = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"P"), nullptr, &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_TRUE(d.Allocations().empty());
  EXPECT_TRUE(d.SpoolerCalls().empty());
}

TEST(HexPrinting, NoMemoryForTheBytesCountsAsEmptyText) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"4142");
  d.messages.SetLastError(77);
  // Armed after the text is made, so that making the text cannot be what fails. The method still
  // returns S_OK: the failure shows in success, and the saved code is the one planted above.
  d.log.FailCall("Allocate");
  LONG success = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_TRUE(d.SpoolerCalls().empty());
  EXPECT_EQ(d.printers.lastError(), 77u);
}

TEST(HexPrinting, UnknownPrinterGivesZeroAndTheSpoolersErrorText) {
  PrintingDoubles d;
  d.messages.SetMessage(1801, "The printer name is invalid.\r\n");
  platform::UniqueBstr text = MakeBstr(u"41");
  LONG success = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"Nobody"), text.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(d.printers.lastError(), 1801u);
  platform::UniqueBstr message;
  // GetErrorString looks up the saved code and drops the line break that ends the planted message.
  EXPECT_EQ(d.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(ToU16(message.get()), u"The printer name is invalid.");
}

// Both sending methods: after a failed write the page, the document and the handle are still
// closed, and the code saved is the one the thread holds after those calls, not the write's.
TEST(HexPrinting, FailedJobSavesTheCodeLeftAfterTheCleanUp) {
  using Send = decltype(&CPrinters::SendHexEncodedDataToPrinter);  // with the calling convention
  for (Send send :
       {&CPrinters::SendHexEncodedDataToPrinter, &CPrinters::SendTextStreamSourcedDataToPrinter}) {
    PrintingDoubles d;
    // Two different codes tell the moments apart: the failed write leaves 5 and the later close
    // leaves 6, so lastError() shows when the method read the thread's code.
    d.spooler.failureCode = 5;
    d.spooler.closeLeaves = 6;
    d.log.FailCall("WritePrinter");
    platform::UniqueBstr text = MakeBstr(u"41");
    LONG success = -1;
    EXPECT_EQ((d.printers.*send)(d.Name(u"P"), text.get(), &success), S_OK);
    EXPECT_EQ(success, 0);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(d.SpoolerCalls(),
              (std::vector<std::string>{"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter",
                                        "WritePrinter", "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
    EXPECT_EQ(d.printers.lastError(), 6u) << "the write's code, saved before the clean-up";
  }
}

TEST(HexPrinting, SuccessfulJobSavesWhatTheSpoolerLeftAndGetErrorStringDescribesIt) {
  PrintingDoubles d;
  d.messages.SetMessage(1801, "The printer name is invalid.\r\n");
  d.spooler.closeLeaves = 1801;
  platform::UniqueBstr text = MakeBstr(u"41");
  LONG success = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(d.printers.lastError(), 1801u) << "nothing clears the code on success";
  platform::UniqueBstr message;
  EXPECT_EQ(d.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(ToU16(message.get()), u"The printer name is invalid.");
}

// The decoder works on blocks of sixteen bytes with a tail; every pair of low bytes, under any
// upper bits, must decode as the single-pair rule says, at every alignment.
TEST(HexDecode, LongTextDecodesEveryPairAsThePairRuleSays) {
  std::u16string text;
  for (unsigned high = 0; high < 256; ++high)
    for (unsigned low = 0; low < 256; ++low) {
      // The low byte is the digit under test and the upper byte is noise the decoder must ignore:
      // 0x41 times 7 is 0x1C7, so that character becomes 0xC741.
      text += static_cast<char16_t>(((high * 7) & 0xFF) << 8 | high);
      text += static_cast<char16_t>(((low * 13) & 0xFF) << 8 | low);
    }
  // The skips vary both the start and the tail: 65536 pairs less 0, 1, 3 and 17 leave 0, 15, 13
  // and 15 bytes after the last whole block of sixteen.
  for (std::size_t skip : {0u, 1u, 3u, 17u}) {
    const std::size_t count = text.size() / 2 - skip;
    std::vector<std::uint8_t> out(count);
    core::DecodeHex(text.data() + 2 * skip, count, out.data());
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(out[i], core::HexByte(text[2 * (skip + i)], text[2 * (skip + i) + 1])) << "pair " << i;
  }
}

TEST(HexDecode, DigitValuesFollowTheThreeRanges) {
  struct Range {
    unsigned first, last, value;
  };
  const Range ranges[] = {{'0', '9', 0}, {'a', 'z', 10}, {'A', 'Z', 10}};
  unsigned digits = 0;
  for (const auto& r : ranges)
    for (unsigned b = r.first; b <= r.last; ++b, ++digits)
      EXPECT_EQ(core::DigitValue(b), r.value + b - r.first);
  // Of the 62 digits one, '0', has the value zero, and the 194 other byte values count as zero
  // too, so 195 are expected.
  unsigned zeros = 0;
  for (unsigned b = 0; b < 256; ++b) zeros += core::DigitValue(b) == 0;
  EXPECT_EQ(digits, 62u);
  EXPECT_EQ(zeros, 256u - 62u + 1u);  // every other character, and the digit 0
}

}  // namespace
}  // namespace tessarine::testing
