// TextStream strings turned back into their bytes by the fixed Windows-1252 table: printed at
// once, or written out as hexadecimal text that prints the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "printing_doubles.h"

namespace tessarine::testing {
namespace {

// The hexadecimal text serves two tests: as the expected conversion and, read back into bytes, as
// the expected print job.
struct Cp1252Case {
  const char* name;
  std::u16string text;
  std::u16string hex;
};

// The mapping is not one to one: U+0080 and U+20AC both give 80. Units without a place in the
// table give 00 and are not skipped, so the length is kept and a surrogate pair counts as two. The
// case with a zero unit states its length of 2, because a constructor that looks for the
// terminator would stop at once.
const Cp1252Case kCp1252Cases[] = {
    {"LettersAndTheEuroSign", u"A\u20ACz", u"41807A"},
    {"LatinSmallYWithDiaeresis", u"\u00FF", u"FF"},
    {"FirstUnitBeyondLatin1", u"\u0100", u"00"},
    {"CapitalYWithDiaeresisIsLastOfTheRange", u"\u0178", u"9F"},
    {"UnassignedByteFromItsOwnUnit", u"\u0081", u"81"},
    {"TradeMarkSign", u"\u2122", u"99"},
    {"ControlRangeUnitsKeepTheirValue", u"\u0080\u009F", u"809F"},
    {"SurrogatePairGivesTwoZeroBytes", u"\U0001F600", u"0000"},
    {"UnitsOutsideTheTableGiveZero", u"\u4E2D\uFFFF", u"0000"},
    {"ZeroUnitIsAByteToo", std::u16string(u"\0A", 2), u"0041"},
    {"EmptyGivesEmpty", u"", u""},
};

// Reads two digits at a time, so "41807A" gives 0x41, 0x80 and 0x7A. Comparing i + 1 with the size
// also handles the empty string, where size minus one would wrap around.
std::vector<BYTE> BytesOfHex(const std::u16string& hex) {
  std::vector<BYTE> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(
        static_cast<BYTE>(std::stoi(std::string(hex.begin() + i, hex.begin() + i + 2), nullptr, 16)));
  return out;
}

class TextStreamData : public ::testing::TestWithParam<Cp1252Case> {};

TEST_P(TextStreamData, ConvertsToCapitalHexadecimalText) {
  const Cp1252Case& c = GetParam();
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(c.text);
  platform::UniqueBstr hex;
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put()), S_OK);
  ASSERT_NE(hex.get(), nullptr) << "an empty result is a string, not null";
  EXPECT_EQ(ToU16(hex.get()), c.hex);
}

TEST_P(TextStreamData, PrintsTheBytesOfTheTable) {
  const Cp1252Case& c = GetParam();
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(c.text);
  LONG success = -1;
  EXPECT_EQ(d.printers.SendTextStreamSourcedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  // Nothing to print is reported as success 0 with S_OK, and the printer is not even opened.
  if (c.text.empty()) {
    EXPECT_EQ(success, 0);
    EXPECT_TRUE(d.SpoolerCalls().empty());
    return;
  }
  EXPECT_EQ(success, 1);
  ASSERT_EQ(d.spooler.jobs.size(), 1u);
  EXPECT_EQ(d.spooler.jobs[0].bytes, BytesOfHex(c.hex));
  // One block with one byte per UTF-16 unit is all that printing may allocate.
  EXPECT_EQ(d.Allocations(), std::vector<std::string>{AllocationOf(c.text.size())});
}

// The prefix makes this suite Strings/TextStreamData, so it stays apart from the plain tests below
// that use the name TextStreamData without the fixture.
INSTANTIATE_TEST_SUITE_P(Strings, TextStreamData, ::testing::ValuesIn(kCp1252Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextStreamData, NullAndOneByteStringsConvertToAnEmptyString) {
  PrintingDoubles d;
  // A BSTR knows its length in bytes. One byte is less than a whole unit, so this string counts as
  // empty although it is not null.
  platform::UniqueBstr oneByte(::SysAllocStringByteLen("A", 1));
  for (BSTR input : {static_cast<BSTR>(nullptr), oneByte.get()}) {
    d.messages.SetLastError(42);
    platform::UniqueBstr hex;
    EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(input, hex.put()), S_OK);
    ASSERT_NE(hex.get(), nullptr);
    EXPECT_EQ(platform::automation().SysStringLen(hex.get()), 0u);
    // An empty conversion still saves the thread's code, unlike the out-of-memory failures tested
    // further down.
    EXPECT_EQ(d.printers.lastError(), 42u);
    LONG success = -1;
    EXPECT_EQ(d.printers.SendTextStreamSourcedDataToPrinter(d.Name(u"P"), input, &success), S_OK);
    EXPECT_EQ(success, 0);
  }
  EXPECT_TRUE(d.SpoolerCalls().empty());
}

TEST(TextStreamData, OddByteLengthUsesOnlyWholeUnits) {
  PrintingDoubles d;
  // The first two bytes form the unit U+0041, and the third is half a unit that must be dropped.
  const char bytes[] = {0x41, 0x00, 0x42};
  platform::UniqueBstr text(::SysAllocStringByteLen(bytes, 3));
  platform::UniqueBstr hex;
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put()), S_OK);
  EXPECT_EQ(ToU16(hex.get()), u"41");
  LONG success = -1;
  EXPECT_EQ(d.printers.SendTextStreamSourcedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  ASSERT_EQ(d.spooler.jobs.size(), 1u);
  EXPECT_EQ(d.spooler.jobs[0].bytes, Bytes({0x41}));
}

// Every code unit, in one string: the hexadecimal text has two capital digits for each, and
// printing it through the hexadecimal method gives the bytes that printing the string gives.
TEST(TextStreamData, HexadecimalTextPrintsTheSameBytesAsTheString) {
  PrintingDoubles d;
  std::u16string all;
  // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never end the loop.
  // The string starts with a zero unit and contains lone surrogates, so its length must come from
  // the BSTR and not from a terminator.
  for (unsigned u = 0; u < 0x10000; ++u) all += static_cast<char16_t>(u);
  platform::UniqueBstr text = MakeBstr(all);
  platform::UniqueBstr hex;
  ASSERT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put()), S_OK);
  const std::u16string digits = ToU16(hex.get());
  ASSERT_EQ(digits.size(), 2 * all.size());
  EXPECT_EQ(digits.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);

  LONG viaHex = -1, direct = -1;
  EXPECT_EQ(d.printers.SendHexEncodedDataToPrinter(d.Name(u"P"), hex.get(), &viaHex), S_OK);
  EXPECT_EQ(d.printers.SendTextStreamSourcedDataToPrinter(d.Name(u"P"), text.get(), &direct), S_OK);
  EXPECT_EQ(viaHex, 1);
  EXPECT_EQ(direct, 1);
  ASSERT_EQ(d.spooler.jobs.size(), 2u);
  // Job 0 came through the hexadecimal text and job 1 straight from the string.
  EXPECT_EQ(d.spooler.jobs[0].bytes, d.spooler.jobs[1].bytes);
  ASSERT_EQ(d.spooler.jobs[1].bytes.size(), all.size());
  for (unsigned u = 0; u < 0x10000; ++u)
    ASSERT_EQ(d.spooler.jobs[1].bytes[u], core::Cp1252ByteFromChar(static_cast<std::uint16_t>(u))) << u;
}

TEST(TextStreamData, ConversionWithoutMemoryForTheInitialResultFailsWithoutSaving) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"AB");
  d.messages.SetLastError(9);
  d.log.FailCall("SysAllocString");
  // A marker that is neither null nor a real string: finding it unchanged proves that the out
  // value was not written at all. It stays in a raw BSTR because an owning wrapper would try to
  // free it.
  BSTR untouched = reinterpret_cast<BSTR>(&d);
  BSTR hex = untouched;
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), &hex), E_OUTOFMEMORY);
  EXPECT_EQ(hex, untouched);
  // The thread's code was 9, so 0 shows that this failure saved nothing.
  EXPECT_EQ(d.printers.lastError(), 0u);
  EXPECT_EQ(d.log.CountOf("Allocate"), 0u);
}

TEST(TextStreamData, ConversionWithoutMemoryForTheFinalCopyReleasesEverythingAndFails) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"AB");
  // Counted after the input string is made, so that one belongs to the baseline and only strings
  // left behind by the conversion would raise the count.
  const long stringsBefore = d.automation.LiveStrings();
  d.messages.SetLastError(9);
  d.log.FailCall("SysAllocStringLen");
  BSTR untouched = reinterpret_cast<BSTR>(&d);
  BSTR hex = untouched;
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), &hex), E_OUTOFMEMORY);
  EXPECT_EQ(hex, untouched);
  EXPECT_EQ(d.printers.lastError(), 0u);
  EXPECT_EQ(d.automation.LiveStrings(), stringsBefore);
  EXPECT_EQ(d.memory.LiveBlocks(), 0);
}

TEST(TextStreamData, ConversionWithoutWorkingMemoryGivesAnEmptyString) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"AB");
  d.messages.SetLastError(9);
  d.log.FailCall("Allocate");
  platform::UniqueBstr hex;
  // Missing working memory is not reported as a failure, unlike a missing result string: the
  // caller gets S_OK and an empty string, and the thread's code 9 is saved.
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put()), S_OK);
  ASSERT_NE(hex.get(), nullptr);
  EXPECT_EQ(platform::automation().SysStringLen(hex.get()), 0u);
  EXPECT_EQ(d.printers.lastError(), 9u);
}

TEST(TextStreamData, SendingWithoutMemoryForTheBytesSendsNothing) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"AB");
  d.messages.SetLastError(9);
  d.log.FailCall("Allocate");
  LONG success = -1;
  EXPECT_EQ(d.printers.SendTextStreamSourcedDataToPrinter(d.Name(u"P"), text.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_TRUE(d.SpoolerCalls().empty());
  EXPECT_EQ(d.printers.lastError(), 9u);
}

TEST(TextStreamData, WorkingTextHoldsTwoDigitsPerCharacterAndATerminator) {
  PrintingDoubles d;
  platform::UniqueBstr text = MakeBstr(u"ABC");
  platform::UniqueBstr hex;
  EXPECT_EQ(d.printers.ConvertTextStreamSourcedDataToHexEncodedData(text.get(), hex.put()), S_OK);
  // Three characters need six digits and a terminator, hence 7.
  EXPECT_EQ(d.Allocations(), std::vector<std::string>{AllocationOf(7 * sizeof(OLECHAR))});
}

// The fast path maps blocks of sixteen units; a block with one unit beyond Latin-1 anywhere must
// still map every unit as the table says.
TEST(Cp1252Map, BlocksWithAndWithoutWideUnitsMapAsTheTable) {
  std::u16string text;
  for (unsigned i = 0; i < 4096; ++i) text += static_cast<char16_t>(i % 256);
  // A step of 37 shares no factor with 16, so the wide units fall on each position of a block in
  // turn. The 36 units between two of them also leave room for at least one whole block without
  // any.
  for (std::size_t i = 5; i < text.size(); i += 37) text[i] = static_cast<char16_t>(0x2000 + i);
  // The offsets move the start of the blocks, and the counts of 4093, 4092 and 4078 are not
  // multiples of sixteen, so a shorter rest is mapped too.
  for (std::size_t skip : {0u, 1u, 15u}) {
    const std::size_t count = text.size() - skip - 3;
    std::vector<std::uint8_t> out(count);
    core::MapCp1252(text.data() + skip, count, out.data());
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(out[i], core::Cp1252ByteFromChar(text[skip + i])) << "unit " << i;
  }
}

// Where wchar_t is wider than a UTF-16 unit, a character beyond U+FFFF is outside the table
// (byte 0), not the character of its low sixteen bits.
TEST(Cp1252Map, WideCharactersBeyondTheFirstPlaneGiveZero) {
  if constexpr (sizeof(wchar_t) > 2) {
    // The low sixteen bits of 0x120AC are the euro sign and those of 0x10041 are A, so cutting the
    // value short would give 80 and 41 where 00 is due. The casts are needed because this branch
    // is compiled even where wchar_t has sixteen bits, and braces refuse a narrowing constant.
    const wchar_t text[] = {static_cast<wchar_t>(0x120AC), static_cast<wchar_t>(0x20AC),
                            static_cast<wchar_t>(0x10041), static_cast<wchar_t>(0x41)};
    std::uint8_t bytes[4] = {};
    core::MapCp1252(text, 4, bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0x00, 0x80, 0x00, 0x41}));
    // There is room for two digits per character and no terminator, so the string below is built
    // with its length.
    wchar_t hex[8] = {};
    core::MapCp1252ToHex(text, 4, hex);
    EXPECT_EQ(std::wstring(hex, 8), L"00800041");
  } else {
    GTEST_SKIP() << "wchar_t holds one UTF-16 unit here";
  }
}

}  // namespace
}  // namespace tessarine::testing
