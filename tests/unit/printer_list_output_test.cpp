// GetList: the printer names as one string, each ended by a line feed and the default
// printer's, on request, by a carriage return and a line feed; its failure results and the
// saved error code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing_fixture.h"
#include "objects/printers.h"

namespace tessarine::testing {
namespace {

struct OutputCase {
  const char* behaviour;
  bool narrow;
  std::vector<const char16_t*> printers;
  const char16_t* deviceEntry;
  LONG flag;
  std::u16string expected;
};

class GetListOutput : public ListingFixture, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(GetListOutput, JoinsTheNamesWithTheirTerminators) {
  const OutputCase& c = GetParam();
  if (c.narrow) UseNarrowFamily();
  spooler.printers.clear();
  for (const char16_t* n : c.printers) spooler.printers.push_back({n, 0, false});
  if (c.deviceEntry != nullptr) profile.SetDevice(c.deviceEntry);
  CPrinters printers;
  printers.FinalConstruct();

  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(c.flag, &list), S_OK);
  ASSERT_NE(list, nullptr) << "an empty list is an empty string, never a null one";
  EXPECT_EQ(Text(list), c.expected);
  EXPECT_EQ(automation.SysStringLen(list), c.expected.size());
  automation.SysFreeString(list);
  EXPECT_EQ(automation.LiveStrings(), 0);
}

const std::vector<const char16_t*> kABC = {u"A", u"B", u"C"};
const std::u16string kLong1(300, u'x'), kLong2(500, u'y');
// Forty names of 200 characters: far longer than usual, so a narrow list's text grows while it
// is built.
std::vector<std::u16string> LongNames() {
  std::vector<std::u16string> names;
  for (int i = 0; i < 40; ++i) names.emplace_back(200, static_cast<char16_t>(u'a' + i % 26));
  return names;
}
const std::vector<std::u16string> kLongNames = LongNames();
std::vector<const char16_t*> Pointers(const std::vector<std::u16string>& names) {
  std::vector<const char16_t*> pointers;
  for (const auto& n : names) pointers.push_back(n.c_str());
  return pointers;
}
std::u16string Joined(const std::vector<std::u16string>& names) {
  std::u16string text;
  for (const auto& n : names) text += n + u"\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetListOutput,
    ::testing::Values(
        OutputCase{"DefaultMarkedWithCarriageReturn", false, kABC, u"B,winspool,Ne01:", 1, u"A\nB\r\nC\n"},
        OutputCase{"FlagZeroMarksNothing", false, kABC, u"B,winspool,Ne01:", 0, u"A\nB\nC\n"},
        OutputCase{"ScriptTrueMarksLikeOne", false, kABC, u"B,winspool,Ne01:", -1, u"A\nB\r\nC\n"},
        OutputCase{"AnyNonzeroFlagMarks", false, kABC, u"C", 7, u"A\nB\nC\r\n"},
        OutputCase{"NoDefaultMarksNothing", false, kABC, nullptr, 1, u"A\nB\nC\n"},
        OutputCase{"EntryNamingNoPrinterMarksNothing", false, kABC, u"Q,drv,port", 1, u"A\nB\nC\n"},
        OutputCase{"NoPrintersGiveAnEmptyString", false, {}, u"B", 1, u""},
        OutputCase{"EmptyNameContributesItsTerminator", false, {u"A", u"", u"C"}, u"A", 1, u"A\r\n\nC\n"},
        OutputCase{"NarrowFamilyGivesTheSameText", true, kABC, u"B,winspool,LPT1:", 1, u"A\nB\r\nC\n"},
        OutputCase{"LongNamesComeWhole", false, {kLong1.c_str(), u"B", kLong2.c_str()}, u"B", 1,
                   kLong1 + u"\nB\r\n" + kLong2 + u"\n"},
        OutputCase{"ManyLongNarrowNamesComeWhole", true, Pointers(kLongNames), nullptr, 1, Joined(kLongNames)}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.behaviour); });

class GetList : public ListingFixture {
 protected:
  GetList() {
    SetPrinters({u"A", u"B", u"C"});
    profile.SetDevice(u"B,winspool,Ne01:");
    messages.SetMessage(1722, "The RPC server is unavailable.\r\n");
    messages.SetMessage(122, "The data area passed to a system call is too small.\r\n");
    printers.FinalConstruct();
  }
  CPrinters printers;
};

TEST_F(GetList, FailedEnumerationGivesAnEmptyStringAndSavesTheSpoolersCode) {
  spooler.notAnswering = true;
  spooler.failureCode = 1722;
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(automation.SysStringLen(list), 0u);
  automation.SysFreeString(list);
  EXPECT_EQ(printers.lastError(), 1722u);

  for (int i = 0; i < 2; ++i) {
    BSTR text = nullptr;
    ASSERT_EQ(printers.GetErrorString(&text), S_OK);
    EXPECT_EQ(Text(text), u"The RPC server is unavailable.") << "call " << i;
    automation.SysFreeString(text);
  }
  EXPECT_EQ(printers.lastError(), 1722u) << "GetErrorString does not store";
}

TEST_F(GetList, FailedEnumerationConvertsNothingThatCouldReplaceTheSpoolersCode) {
  // In the narrow family the conversion code page asks for the thread's locale, which can fail
  // with its own code.
  UseNarrowFamily();
  spooler.notAnswering = true;
  spooler.failureCode = 1722;
  log.FailAlways("GetLocaleInfoA");
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  EXPECT_EQ(automation.SysStringLen(list), 0u);
  automation.SysFreeString(list);
  EXPECT_EQ(printers.lastError(), 1722u);
  EXPECT_EQ(log.CountOf("MultiByteToWideChar"), 0u);
}

TEST_F(GetList, SuccessfulCallSavesWhatTheSizingCallLeft) {
  messages.SetLastError(0);
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  automation.SysFreeString(list);
  EXPECT_EQ(printers.lastError(), 122u);
}

TEST_F(GetList, ResultThatCannotBeAllocatedEndsWithOutOfMemoryAndStoresNothing) {
  BSTR list = nullptr;
  spooler.failureCode = 1801;
  log.FailCall("EnumPrintersW", 2);
  ASSERT_EQ(printers.GetList(1, &list), S_OK);  // saves 1801
  automation.SysFreeString(list);
  ASSERT_EQ(printers.lastError(), 1801u);

  log.FailCall("SysAllocStringLen");
  BSTR untouched = reinterpret_cast<BSTR>(&log);
  EXPECT_EQ(printers.GetList(1, &untouched), E_OUTOFMEMORY);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(&log)) << "the out value is not written";
  EXPECT_EQ(printers.lastError(), 1801u) << "m_lastError keeps its previous value";
  EXPECT_EQ(automation.LiveStrings(), 0);
  EXPECT_EQ(memory.LiveBlocks(), 0) << "the list was destroyed";
}

TEST_F(GetList, ManyPrintersTakeOneAllocationOfTheExactSize) {
  spooler.printers.clear();
  std::u16string expected;
  for (int i = 0; i < 2000; ++i) {
    std::u16string name = u"Printer";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    spooler.printers.push_back({name, 0, false});
    expected += name + (i == 1500 ? u"\r\n" : u"\n");
  }
  profile.SetDevice(u"Printer1500,winspool,Ne01:");
  log.Reset();
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  EXPECT_EQ(Text(list), expected);
  EXPECT_EQ(automation.SysStringLen(list), expected.size());
  automation.SysFreeString(list);
  EXPECT_EQ(log.CountOf("SysAllocStringLen") + log.CountOf("SysAllocString"), 1u);
  EXPECT_EQ(log.CountOf("VarBstrCat"), 0u);
  EXPECT_EQ(log.CountOf("Allocate"), 1u) << "the spooler's block only";
}

TEST_F(GetList, TerminatorsAreConvertedInTheConversionCodePage) {
  UseNarrowFamily();
  pages.localeCodePages[pages.threadLocale] = "1250";
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  automation.SysFreeString(list);
  std::size_t terminators = 0;
  for (const auto& call : log.Calls()) terminators += call == "MultiByteToWideChar(1250,0,-1,8)";
  EXPECT_EQ(terminators, 2u) << "the line feed and the carriage return + line feed";
}

TEST_F(GetList, TerminatorThatCannotBeConvertedStaysPlain) {
  // The first two conversions after the fill are the terminators (the wide form converts no
  // names).
  log.Reset();
  log.FailCall("MultiByteToWideChar", 1);
  log.FailCall("MultiByteToWideChar", 1);
  BSTR list = nullptr;
  ASSERT_EQ(printers.GetList(1, &list), S_OK);
  EXPECT_EQ(Text(list), u"A\nB\r\nC\n");
  automation.SysFreeString(list);
}

// Every call that GetList makes fails in turn: each run either delivers a string or ends with
// E_OUTOFMEMORY without writing it, and nothing is left allocated.
TEST_F(GetList, AnyFailingCallLeavesNothingBehind) {
  for (bool narrow : {false, true}) {
    if (narrow) UseNarrowFamily();
    spooler.printers.push_back({std::u16string(300, u'x'), 0, false});  // a narrow name that is cut
    log.Reset();
    BSTR list = nullptr;
    ASSERT_EQ(printers.GetList(1, &list), S_OK);
    automation.SysFreeString(list);
    const std::size_t calls = log.Count();
    for (std::size_t i = 0; i < calls; ++i) {
      log.Reset();
      log.FailAtIndex(i);
      BSTR out = reinterpret_cast<BSTR>(&log);
      const HRESULT hr = printers.GetList(1, &out);
      if (hr == S_OK) {
        ASSERT_NE(out, reinterpret_cast<BSTR>(&log));
        ASSERT_NE(out, nullptr);
        automation.SysFreeString(out);
      } else {
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "call " << i << ": " << log.Calls()[i];
        EXPECT_EQ(out, reinterpret_cast<BSTR>(&log));
      }
      EXPECT_EQ(automation.LiveStrings(), 0) << "call " << i;
      EXPECT_EQ(memory.LiveBlocks(), 0) << "call " << i;
    }
    spooler.printers.pop_back();
  }
}

TEST_F(GetList, WithoutAPlaceForTheResultNothingIsDoneOrStored) {
  messages.SetLastError(77);
  EXPECT_EQ(printers.GetList(1, nullptr), E_POINTER);
  EXPECT_EQ(printers.GetErrorString(nullptr), E_POINTER);
  EXPECT_EQ(log.CountOf("EnumPrintersW"), 0u);
  EXPECT_EQ(printers.lastError(), 0u);
}

}  // namespace
}  // namespace tessarine::testing
