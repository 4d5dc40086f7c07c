// The version record (read once per process) and the conversion code page rule.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/version_decode.h"
#include "listing_fixture.h"
#include "objects/conversion_code_page.h"
#include "objects/os_info.h"

namespace tessarine::testing {
namespace {

class VersionRecord : public ListingFixture {};

TEST_F(VersionRecord, ExtendedQueryFillsTheWholeRecord) {
  const OSVERSIONINFOW info = ReadOsInfo();
  EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(info.dwPlatformId, 2u);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  EXPECT_EQ(Text(info.szCSDVersion), u"Service Pack 3");
  EXPECT_EQ(log.Calls(), (std::vector<std::string>{"GetModuleHandleW(Kernel32)",
                                                   "GetProcAddress(GetVersionExA)", "GetVersionExW(276)"}));
}

struct FallbackCase {
  const char* behaviour;
  const char* failingCall;   // the step that fails, so the packed value decides
  bool writesBeforeFailing;  // the failing query has filled the record first
};

class VersionFallback : public ListingFixture, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(VersionFallback, DecodesThePackedValueIntoAnOtherwiseEmptyRecord) {
  log.FailCall(GetParam().failingCall);
  version.writesBeforeFailing = GetParam().writesBeforeFailing;
  version.packedVersion = 0x0A280105;
  const OSVERSIONINFOW info = ReadOsInfo();
  EXPECT_EQ(log.CountOf("GetVersion"), 1u);
  EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(info.dwPlatformId, 2u);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 0u);
  EXPECT_EQ(info.szCSDVersion[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, VersionFallback,
                         ::testing::Values(FallbackCase{"NoSystemModule", "GetModuleHandleW", false},
                                           FallbackCase{"NoNarrowExport", "GetProcAddress", false},
                                           FallbackCase{"ExtendedQueryFails", "GetVersionExW", false},
                                           FallbackCase{"ExtendedQueryFailsAfterFillingTheRecord",
                                                        "GetVersionExW", true}),
                         [](const auto& info) { return std::string(info.param.behaviour); });

struct PackedCase {
  std::uint32_t value;
  std::uint32_t platformId, major, minor;
};

TEST(PackedVersion, TopTwoBitsChooseTheFamily) {
  const PackedCase cases[] = {
      {0x00000105, 2, 5, 1},      // both clear: NT 5.1
      {0xC0000A04, 1, 4, 10},     // both set: Windows 4.10
      {0x80000A04, 0, 1, 0},      // bit 31 alone: Win32s 1.0, whatever the low bytes
      {0x40000A04, 1, 4, 10},     // bit 30 alone: Windows 4.10
      {0x23F0FFFF, 2, 255, 255},  // the full low bytes; the build number above them is ignored
  };
  for (const auto& c : cases) {
    const auto d = core::DecodePackedVersion(c.value);
    EXPECT_EQ(d.platformId, c.platformId) << std::hex << c.value;
    EXPECT_EQ(d.major, c.major) << std::hex << c.value;
    EXPECT_EQ(d.minor, c.minor) << std::hex << c.value;
  }
}

TEST(OsInfo, OneRecordForTheProcess) {
  const OSVERSIONINFOW* first = &GetOsInfo();
  EXPECT_EQ(&GetOsInfo(), first);
  EXPECT_EQ(first->dwOSVersionInfoSize, 276u);
}

class ConversionCodePageRule : public ListingFixture {};

struct ChoiceCase {
  DWORD platformId, major;
  bool queryFails;
  bool threadCodePage;  // else the thread locale rule
};

TEST_F(ConversionCodePageRule, ModernNtTakesTheThreadCodePageElseTheThreadLocale) {
  const ChoiceCase cases[] = {
      {2, 4, false, false}, {2, 5, false, true}, {2, 6, false, true},
      {1, 4, false, false}, {2, 6, true, false},
  };
  pages.localeCodePages[pages.threadLocale] = "1252";
  for (const auto& c : cases) {
    version.platformId = c.platformId;
    version.major = c.major;
    if (c.queryFails) log.FailCall("GetVersionExW");
    ResetConversionCodePageForTesting();
    EXPECT_EQ(ConversionCodePage(), c.threadCodePage ? CP_THREAD_ACP : 1252u)
        << "platform " << c.platformId << " major " << c.major << " query fails " << c.queryFails;
  }
}

TEST_F(ConversionCodePageRule, ChoiceIsMadeOnceThenKept) {
  version.platformId = 1;
  version.major = 4;
  pages.localeCodePages[pages.threadLocale] = "1252";
  EXPECT_EQ(ConversionCodePage(), 1252u);
  version.platformId = 2;
  version.major = 6;
  EXPECT_EQ(ConversionCodePage(), 1252u);
  EXPECT_EQ(log.CountOf("GetVersionExW"), 1u);
}

struct LocaleCase {
  const char* localeText;  // null: GetLocaleInfoA fails
  UINT expected;
};

TEST_F(ConversionCodePageRule, ThreadLocaleRuleReadsTheDecimalTextOrFallsBackToTheAnsiCodePage) {
  UseNarrowFamily();
  pages.acp = 874;
  const LocaleCase cases[] = {
      {"1252", 1252}, {"932", 932}, {"0", 874},
      {nullptr, 874}, {"12a", 169},  // a non-digit enters the sum as its code minus 48
  };
  for (const auto& c : cases) {
    if (c.localeText != nullptr)
      pages.localeCodePages[pages.threadLocale] = c.localeText;
    else
      pages.localeCodePages.erase(pages.threadLocale);
    EXPECT_EQ(ConversionCodePage(), c.expected) << (c.localeText ? c.localeText : "(fails)");
  }
}

TEST_F(ConversionCodePageRule, ThreadLocaleIsLookedUpAtEveryCall) {
  UseNarrowFamily();
  pages.localeCodePages = {{0x0409, "1252"}, {0x0419, "1251"}};
  EXPECT_EQ(ConversionCodePage(), 1252u);
  pages.threadLocale = 0x0419;
  EXPECT_EQ(ConversionCodePage(), 1251u);
  std::size_t asked = 0;
  for (const auto& call : log.Calls())
    asked += call.rfind("GetLocaleInfoA(", 0) == 0 && call.ends_with(",4100,7)");
  EXPECT_EQ(asked, 2u) << "LOCALE_IDEFAULTANSICODEPAGE into 7 bytes, at each call";
}

TEST_F(ConversionCodePageRule, ThreadsChoosingAtOnceAgree) {
  UseNarrowFamily();
  pages.localeCodePages[pages.threadLocale] = "1257";
  std::vector<UINT> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = ConversionCodePage(); });
  for (auto& t : threads) t.join();
  for (UINT r : results) EXPECT_EQ(r, 1257u);
}

TEST(OsInfo, ThreadsAskingFirstAtOnceGetOneRecord) {
  std::vector<const OSVERSIONINFOW*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &GetOsInfo(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
}

}  // namespace
}  // namespace tessarine::testing
