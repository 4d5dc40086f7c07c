// The raw print job: one RAW job of one page written in one call, and the clean-up calls that
// follow each failing step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objects/conversion_code_page.h"
#include "printing_doubles.h"

namespace tessarine::testing {
namespace {

const std::vector<BYTE> kData = Bytes({0x1B, 0x40, 0x00, 0xFF, 0x0A});

struct FailureCase {
  const char* name;
  const char* failing;  // the spooler call made to fail; null for none
  long shortWrite;      // bytes the spooler reports written; -1 for all
  bool result;
  std::vector<std::string> calls;
};

const FailureCase kFailureCases[] = {
    {"AllSucceed",
     nullptr,
     -1,
     true,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter", "EndPagePrinter",
      "EndDocPrinter", "ClosePrinter"}},
    {"OpenFails", "OpenPrinterW", -1, false, {"OpenPrinterW"}},
    {"StartDocFails", "StartDocPrinterW", -1, false, {"OpenPrinterW", "StartDocPrinterW", "ClosePrinter"}},
    {"StartPageFails",
     "StartPagePrinter",
     -1,
     false,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "EndDocPrinter", "ClosePrinter"}},
    {"WriteFails",
     "WritePrinter",
     -1,
     false,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter", "EndPagePrinter",
      "EndDocPrinter", "ClosePrinter"}},
    {"EndPageFails",
     "EndPagePrinter",
     -1,
     false,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter", "EndPagePrinter",
      "EndDocPrinter", "ClosePrinter"}},
    {"EndDocFails",
     "EndDocPrinter",
     -1,
     false,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter", "EndPagePrinter",
      "EndDocPrinter", "ClosePrinter"}},
    {"ShortWriteStillEndsAndCloses",
     nullptr,
     3,
     false,
     {"OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter", "EndPagePrinter",
      "EndDocPrinter", "ClosePrinter"}},
};

class RawPrintJobFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RawPrintJobFailure, MakesExactlyTheCleanUpCallsOfTheFailingStep) {
  const FailureCase& c = GetParam();
  PrintingDoubles d;
  if (c.failing != nullptr) d.log.FailCall(c.failing);
  d.spooler.shortWrite = c.shortWrite;
  EXPECT_EQ(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), static_cast<DWORD>(kData.size())),
            c.result);
  EXPECT_EQ(d.SpoolerCalls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, RawPrintJobFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawPrintJob, SubmitsOneRawJobOfOnePageWithTheGivenBytes) {
  PrintingDoubles d;
  ASSERT_TRUE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), static_cast<DWORD>(kData.size())));
  ASSERT_EQ(d.spooler.jobs.size(), 1u);
  const PrintedJob& job = d.spooler.jobs[0];
  EXPECT_EQ(job.printer, u"P");
  EXPECT_EQ(job.documentName, u"Tessarine Print Job");
  EXPECT_EQ(job.dataType, u"RAW");
  EXPECT_TRUE(job.outputFileNull);
  EXPECT_EQ(job.pages, 1);
  EXPECT_TRUE(job.ended);
  EXPECT_EQ(job.bytes, kData);
  EXPECT_EQ(d.log.CountOf("WritePrinter"), 1u);
  EXPECT_EQ(d.log.Calls()[1], "StartDocPrinterW(1)");
}

TEST(RawPrintJob, UnknownNameFailsAtTheOpenCallAlone) {
  PrintingDoubles d;
  EXPECT_FALSE(
      d.printers.SendRawDataToPrinter(OLESTR("Nobody"), kData.data(), static_cast<DWORD>(kData.size())));
  EXPECT_EQ(d.SpoolerCalls(), (std::vector<std::string>{"OpenPrinterW"}));
  EXPECT_TRUE(d.spooler.jobs.empty());
  // The spooler's code stays for the caller to save.
  EXPECT_EQ(d.messages.GetLastError(), 1801u);
}

TEST(RawPrintJob, TwoCallsMakeTwoJobs) {
  PrintingDoubles d;
  EXPECT_TRUE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), 1));
  EXPECT_TRUE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), 2));
  ASSERT_EQ(d.spooler.jobs.size(), 2u);
  EXPECT_EQ(d.spooler.jobs[1].bytes, Bytes({0x1B, 0x40}));
}

struct NameCase {
  const char* name;
  bool nt;
  std::u16string printer;  // the printer the spooler holds
  std::u16string given;    // the name passed, up to and beyond a terminator
  bool nullName;
  std::string openCall;  // the open call as recorded
  bool opens;
};

const NameCase kNameCases[] = {
    {"WideNameUnchanged", true, u"Zebra \u00e9", u"Zebra \u00e9", false, "OpenPrinterW(Zebra \xc3\xa9)",
     true},
    {"NarrowNameConverted", false, u"Zebra \u00e9", u"Zebra \u00e9", false, "OpenPrinterA(Zebra \xe9)", true},
    {"WideNullStaysNull", true, u"P", u"", true, "OpenPrinterW((null))", false},
    {"NarrowNullStaysNull", false, u"P", u"", true, "OpenPrinterA((null))", false},
    {"WideEmptyStaysEmpty", true, u"P", u"", false, "OpenPrinterW", false},
    {"NarrowEmptyStaysEmpty", false, u"P", u"", false, "OpenPrinterA", false},
    {"WideNameEndsAtTerminator", true, u"AB", std::u16string(u"AB\0C", 4), false, "OpenPrinterW(AB)", true},
    {"NarrowNameEndsAtTerminator", false, u"AB", std::u16string(u"AB\0C", 4), false, "OpenPrinterA(AB)",
     true},
};

class RawPrintJobName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RawPrintJobName, ReachesTheOpenCallOfTheFamily) {
  const NameCase& c = GetParam();
  PrintingDoubles d;
  d.spooler.printers = {{c.printer}};
  d.printers.SetNtFamilyForTesting(c.nt);
  std::basic_string<WCHAR> name(c.given.begin(), c.given.end());
  EXPECT_EQ(d.printers.SendRawDataToPrinter(c.nullName ? nullptr : name.c_str(), kData.data(), 1), c.opens);
  std::vector<std::string> opens;
  for (const auto& call : d.log.Calls())
    if (call.rfind("OpenPrinter", 0) == 0) opens.push_back(call);
  EXPECT_EQ(opens, std::vector<std::string>{c.openCall});
  EXPECT_EQ(d.log.CountOf("WideCharToMultiByte"), !c.nt && !c.nullName ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, RawPrintJobName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawPrintJob, NarrowFamilyConvertsWithTheConversionCodePageIntoTwiceTheLengthAndATerminator) {
  PrintingDoubles d;
  d.printers.SetNtFamilyForTesting(false);
  EXPECT_TRUE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), 1));
  const std::string expected = "WideCharToMultiByte(" + std::to_string(ConversionCodePage()) + ",0,-1,4)";
  EXPECT_EQ(d.log.Calls()[0], "Allocate(4)");
  EXPECT_EQ(d.log.Calls()[1], expected);
  EXPECT_FALSE(d.codePages.defaultUsed);
  EXPECT_EQ(d.log.CountOf("Free"), 1u);
}

TEST(RawPrintJob, NarrowFamilyOpensAnEmptyNameWhenTheConversionFails) {
  PrintingDoubles d;
  d.printers.SetNtFamilyForTesting(false);
  d.codePages.fillsBeforeFailing = true;  // and leaves no terminator behind
  d.log.FailCall("WideCharToMultiByte");
  EXPECT_FALSE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), 1));
  EXPECT_EQ(d.SpoolerCalls(), (std::vector<std::string>{"OpenPrinterA"}));
  const auto calls = d.log.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OpenPrinterA"), calls.end())
      << "opened with an empty name";
}

TEST(RawPrintJob, NarrowFamilyWithoutMemoryForTheNameOpensNothing) {
  PrintingDoubles d;
  d.printers.SetNtFamilyForTesting(false);
  d.log.FailCall("Allocate");
  EXPECT_FALSE(d.printers.SendRawDataToPrinter(OLESTR("P"), kData.data(), 1));
  EXPECT_TRUE(d.SpoolerCalls().empty());
}

}  // namespace
}  // namespace tessarine::testing
