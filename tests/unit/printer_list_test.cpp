// The printer list: one sizing call, one block of exactly that size, one filling call, and the
// default printer from the spooler's mark (narrow family) or the default-device entry.
#include "objects/printer_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "listing_fixture.h"

namespace tessarine::testing {
namespace {

constexpr DWORD kNone = PrinterList::kNoDefault;
constexpr DWORD kDefaultMark = 4;  // PRINTER_ATTRIBUTE_DEFAULT

struct Printer {
  const char16_t* name;
  DWORD attributes = 0;
};

struct DefaultCase {
  const char* behaviour;
  bool narrow;
  std::vector<Printer> printers;
  const char16_t* deviceEntry;  // null: no entry at all
  DWORD expectedDefault;
  bool profileRead;
};

class PrinterListDefault : public ListingFixture, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(PrinterListDefault, ChoosesTheDefaultPrinter) {
  const DefaultCase& c = GetParam();
  if (c.narrow) UseNarrowFamily();
  spooler.printers.clear();
  for (const auto& p : c.printers) spooler.printers.push_back({p.name, p.attributes, false});
  if (c.deviceEntry != nullptr) profile.SetDevice(c.deviceEntry);

  PrinterList list;
  list.Enumerate();

  EXPECT_EQ(list.m_count, c.printers.size());
  EXPECT_EQ(list.m_defaultIndex, c.expectedDefault);
  const char* read = c.narrow ? "GetProfileStringA" : "GetProfileStringW";
  EXPECT_EQ(log.CountOf(read), c.profileRead ? 1u : 0u);
  for (std::size_t i = 0; i < c.printers.size(); ++i)
    EXPECT_EQ(Text(list.GetName(static_cast<DWORD>(i))), c.printers[i].name);
}

const std::vector<Printer> kABC = {{u"A"}, {u"B"}, {u"C"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterListDefault,
    ::testing::Values(
        DefaultCase{"WideEntryNamesTheThirdPrinter", false, kABC, u"C,winspool,Ne00:", 2, true},
        DefaultCase{"WideEntryInAnotherCaseNamesNone", false, kABC, u"c,winspool,Ne00:", kNone, true},
        DefaultCase{"EntryWithoutCommaIsTheWholeName", false, kABC, u"B", 1, true},
        DefaultCase{"EntryBeginningWithCommaNamesNone", false, kABC, u",B,port", kNone, true},
        DefaultCase{"EmptyEntryNamesNone", false, kABC, u"", kNone, true},
        DefaultCase{"MissingEntryNamesNone", false, kABC, nullptr, kNone, true},
        DefaultCase{"EntryNamingNoListedPrinterNamesNone", false, kABC, u"Z,drv,port", kNone, true},
        DefaultCase{
            "OfTwoEqualNamesTheLowerIndexWins", false, {{u"A"}, {u"B"}, {u"B"}}, u"B,drv,port", 1, true},
        DefaultCase{"WideFamilyIgnoresTheSpoolersMark",
                    false,
                    {{u"A", kDefaultMark}, {u"B"}, {u"C"}},
                    u"C,drv,port",
                    2,
                    true},
        DefaultCase{
            "WideMarkWithoutEntryNamesNone", false, {{u"A", kDefaultMark}, {u"B"}}, nullptr, kNone, true},
        DefaultCase{"NarrowFirstMarkedRecordWinsAndEntryIsNotRead",
                    true,
                    {{u"A"}, {u"B", kDefaultMark}, {u"C"}, {u"D", kDefaultMark}},
                    u"C,drv,port",
                    1,
                    false},
        DefaultCase{"NarrowWithoutMarkTheEntryDecides", true, kABC, u"C,drv,port", 2, true},
        DefaultCase{"NarrowWithoutMarkOrEntryNamesNone", true, kABC, nullptr, kNone, true}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.behaviour); });

class PrinterListFill : public ListingFixture {};

TEST_F(PrinterListFill, SizesOnceAllocatesExactlyAndFillsOnce) {
  SetPrinters({u"A", u"Bee"});
  PrinterList list;
  list.Enumerate();
  const std::size_t bytes = 2 * sizeof(PRINTER_INFO_4W) + (2 + 4) * sizeof(WCHAR);
  const std::vector<std::string> expected = {"EnumPrintersW(6,4,0)",
                                             "Allocate(" + std::to_string(bytes) + ")",
                                             "EnumPrintersW(6,4," + std::to_string(bytes) + ")"};
  const auto calls = log.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), expected);
  EXPECT_EQ(list.m_count, 2u);
}

TEST_F(PrinterListFill, NarrowFamilyAsksForLocalPrintersAtLevelFive) {
  UseNarrowFamily();
  SetPrinters({u"A"});
  PrinterList list;
  list.Enumerate();
  EXPECT_EQ(log.Calls().front(), "EnumPrintersA(2,5,0)");
  EXPECT_EQ(log.CountOf("EnumPrintersW"), 0u);
  EXPECT_EQ(Text(list.GetName(0)), u"A");
}

struct FailureCase {
  const char* behaviour;
  void (*arrange)(ListingFixture&, CallLog&, SpoolerDouble&);
  DWORD expectedLastError;
  std::size_t enumerations;
};

class PrinterListFailure : public ListingFixture, public ::testing::WithParamInterface<FailureCase> {
 public:
  using ListingFixture::log;
};

TEST_P(PrinterListFailure, LeavesAnEmptyListAndTheSpoolersCode) {
  const FailureCase& c = GetParam();
  SetPrinters({u"A", u"B"});
  profile.SetDevice(u"A,drv,port");
  messages.SetLastError(0);
  c.arrange(*this, log, spooler);
  {
    PrinterList list;
    list.Enumerate();
    EXPECT_EQ(list.m_count, 0u);
    EXPECT_EQ(list.m_defaultIndex, 0u) << "a failed fill names index 0, which the count rules out";
    EXPECT_EQ(list.GetName(0), nullptr);
    EXPECT_EQ(messages.GetLastError(), c.expectedLastError);
    EXPECT_EQ(log.CountOf("EnumPrintersW"), c.enumerations) << "no second attempt";
    EXPECT_EQ(log.CountOf("GetProfileStringW"), 0u);
  }
  EXPECT_EQ(memory.LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterListFailure,
    ::testing::Values(FailureCase{"NoPrinters",
                                  [](ListingFixture&, CallLog&, SpoolerDouble& s) { s.printers.clear(); }, 0,
                                  1},
                      FailureCase{"SpoolerDoesNotAnswer",
                                  [](ListingFixture&, CallLog&, SpoolerDouble& s) {
                                    s.notAnswering = true;
                                    s.failureCode = 1722;  // RPC_S_SERVER_UNAVAILABLE
                                  },
                                  1722, 1},
                      FailureCase{"BlockCannotBeAllocated",
                                  [](ListingFixture&, CallLog& l, SpoolerDouble&) { l.FailCall("Allocate"); },
                                  122, 2},
                      FailureCase{"FillingCallFails",
                                  [](ListingFixture&, CallLog& l, SpoolerDouble& s) {
                                    l.FailCall("EnumPrintersW", 2);
                                    s.failureCode = 1801;
                                  },
                                  1801, 2},
                      FailureCase{"PrinterAddedBetweenTheTwoCalls",
                                  [](ListingFixture&, CallLog&, SpoolerDouble& s) {
                                    s.addedAfterSizing.push_back({u"New", 0, false});
                                  },
                                  122, 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.behaviour); });

TEST_F(PrinterListFill, RefillReleasesTheOldBlockAndDestructionTheLast) {
  SetPrinters({u"A"});
  {
    PrinterList list;
    list.Enumerate();
    list.Enumerate();
    EXPECT_EQ(memory.LiveBlocks(), 1);
    EXPECT_EQ(list.m_count, 1u);
  }
  EXPECT_EQ(memory.LiveBlocks(), 0);
}

TEST_F(PrinterListFill, WideNamesAreHandedOutInPlace) {
  SetPrinters({u"A", u"B"});
  spooler.printers.push_back({u"", 0, true});
  PrinterList list;
  list.Enumerate();
  LPCWSTR first = list.GetName(0);
  EXPECT_EQ(list.GetName(0), first);
  EXPECT_NE(list.GetName(1), first);
  EXPECT_EQ(Text(list.GetName(1)), u"B");
  EXPECT_EQ(list.GetName(2), nullptr) << "a record without a name";
  EXPECT_EQ(list.GetName(3), nullptr);
}

TEST_F(PrinterListFill, NarrowNamesShareOneBufferInTheConversionCodePage) {
  UseNarrowFamily();
  pages.localeCodePages[pages.threadLocale] = "1250";
  SetPrinters({u"First", u"Second"});
  PrinterList list;
  list.Enumerate();
  log.Reset();
  LPCWSTR a = list.GetName(0);
  LPCWSTR b = list.GetName(1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Text(a), u"Second");
  EXPECT_EQ(log.CountOf("MultiByteToWideChar"), 2u);
  EXPECT_EQ(log.Calls().back(), "MultiByteToWideChar(1250,0,-1,256)");
}

TEST_F(PrinterListFill, NarrowNameMissingOrUnconvertibleIsEmpty) {
  UseNarrowFamily();
  SetPrinters({u"A", u"B"});
  spooler.printers.push_back({u"", 0, true});
  PrinterList list;
  list.Enumerate();
  log.FailCall("MultiByteToWideChar");
  EXPECT_EQ(Text(list.GetName(1)), u"");
  ASSERT_NE(list.GetName(2), nullptr);
  EXPECT_EQ(Text(list.GetName(2)), u"");
  EXPECT_EQ(Text(list.GetName(0)), u"A");
}

TEST_F(PrinterListFill, NarrowNameLongerThanTheBufferIsCut) {
  UseNarrowFamily();
  const std::u16string longName(300, u'x');
  spooler.printers.push_back({longName, 0, false});
  PrinterList list;
  list.Enumerate();
  EXPECT_EQ(Text(list.GetName(0)), longName.substr(0, 255));
}

// A cut that would split a surrogate pair leaves the whole pair out; one that falls after the
// pair keeps it. The names are UTF-8 (U+1F600 is F0 9F 98 80), one pair in UTF-16.
struct PairCutCase {
  const char* behaviour;
  std::size_t lettersBefore;
  std::u16string expected;
};

class PrinterListPairCut : public ListingFixture, public ::testing::WithParamInterface<PairCutCase> {};

TEST_P(PrinterListPairCut, KeepsOrDropsThePairWhole) {
  UseNarrowFamily();
  pages.localeCodePages[pages.threadLocale] = "65001";
  const PairCutCase& c = GetParam();
  spooler.printers.clear();
  spooler.printers.push_back(
      {std::u16string(c.lettersBefore, u'x') + u"\u00F0\u009F\u0098\u0080" + std::u16string(20, u'y'), 0,
       false});
  PrinterList list;
  list.Enumerate();
  EXPECT_EQ(Text(list.GetName(0)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterListPairCut,
    ::testing::Values(PairCutCase{"PairAcrossTheCutIsLeftOut", 254, std::u16string(254, u'x')},
                      PairCutCase{"PairJustBeforeTheCutIsKept", 253,
                                  std::u16string(253, u'x') + u"\U0001F600"},
                      PairCutCase{"PairEarlierIsKept", 10,
                                  std::u16string(10, u'x') + u"\U0001F600" + std::u16string(20, u'y')}),
    [](const ::testing::TestParamInfo<PairCutCase>& info) { return std::string(info.param.behaviour); });

// The first conversion has filled the whole buffer before it failed for want of room.
TEST_F(PrinterListFill, NarrowNameLongerThanTheBufferWithoutWorkingMemoryIsEmpty) {
  UseNarrowFamily();
  spooler.printers.push_back({std::u16string(300, u'x'), 0, false});
  PrinterList list;
  list.Enumerate();
  log.FailCall("Allocate");
  EXPECT_EQ(Text(list.GetName(0)), u"");
}

TEST_F(PrinterListFill, NarrowEntryIsReadAndConvertedInOneCodePage) {
  UseNarrowFamily();
  pages.localeCodePages[pages.threadLocale] = "1251";
  SetPrinters({u"A", u"B"});
  profile.SetDevice(u"B,drv,port");
  PrinterList list;
  list.Enumerate();
  EXPECT_EQ(list.m_defaultIndex, 1u);
  const auto calls = log.Calls();
  const auto read = std::find(calls.begin(), calls.end(), "GetProfileStringA(windows,device,,512)");
  ASSERT_NE(read, calls.end());
  EXPECT_EQ(*(read + 1), "MultiByteToWideChar(1251,0,-1,512)");
}

TEST_F(PrinterListFill, NarrowEntryThatCannotBeConvertedNamesNone) {
  UseNarrowFamily();
  SetPrinters({u"A", u"B"});
  profile.SetDevice(u"B,drv,port");
  PrinterList list;
  // Names convert only on request, so the first conversion is the entry's.
  log.FailCall("MultiByteToWideChar");
  list.Enumerate();
  EXPECT_EQ(list.m_count, 2u);
  EXPECT_EQ(list.m_defaultIndex, kNone);
}

}  // namespace
}  // namespace tessarine::testing
