// The POSIX forms against the rig's scheduler (printers A, B, C; B the default): the spooler
// records as Windows lays them out, the default-device entry, and the code pages of thread
// locales.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "platform/code_pages.h"
#include "platform/posix/last_error.h"
#include "platform/profile.h"
#include "platform/spooler.h"

namespace tessarine {
namespace {

using platform::posix::LastError;

std::u16string Text(const WCHAR* text) {
  std::u16string out;
  if (text != nullptr)
    for (const WCHAR* p = text; *p != 0; ++p) out += *p;
  return out;
}

TEST(CupsEnumeration, SizingCallReportsTheBytesAndFailsForWantOfABuffer) {
  for (bool wide : {true, false}) {
    DWORD needed = 0, returned = 7;
    platform::posix::SetLastError(0);
    const BOOL ok = wide ? platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned)
                         : platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
    EXPECT_FALSE(ok);
    EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    const std::size_t records = wide ? 3 * sizeof(PRINTER_INFO_4W) + 3 * 2 * sizeof(WCHAR)
                                     : 3 * sizeof(PRINTER_INFO_5A) + 3 * 2 + 3 * 7;  // "A" and "CUPS:A"
    EXPECT_EQ(needed, records) << (wide ? "wide" : "narrow");
  }
}

TEST(CupsEnumeration, WideRecordsHoldTheNamesInCupsOrderInsideTheBlock) {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(platform::spooler().EnumPrintersW(6, nullptr, 4, block.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(block.data());
  const char16_t* names[] = {u"A", u"B", u"C"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Text(records[i].pPrinterName), names[i]);
    const auto* at = reinterpret_cast<const BYTE*>(records[i].pPrinterName);
    EXPECT_TRUE(at >= block.data() && at < block.data() + block.size()) << "the string lives in the block";
    EXPECT_EQ(records[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT, 0u) << "wide records carry no default mark";
  }
}

// The names of the narrow list of printers, in its order.
std::vector<std::string> NarrowNames() {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
  std::vector<BYTE> narrow(needed);
  EXPECT_TRUE(platform::spooler().EnumPrintersA(2, nullptr, 5, narrow.data(), needed, &needed, &returned));
  std::vector<std::string> names;
  for (DWORD i = 0; i < returned; ++i)
    names.push_back(reinterpret_cast<const PRINTER_INFO_5A*>(narrow.data())[i].pPrinterName);
  return names;
}

// The names of the wide list of printers, in its order, in UTF-8.
std::vector<std::string> WideNames() {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  std::vector<BYTE> wide(needed);
  EXPECT_TRUE(platform::spooler().EnumPrintersW(6, nullptr, 4, wide.data(), needed, &needed, &returned));
  std::vector<std::string> names;
  for (DWORD i = 0; i < returned; ++i)
    names.push_back(core::Utf16ToUtf8(reinterpret_cast<const PRINTER_INFO_4W*>(wide.data())[i].pPrinterName));
  return names;
}

// Queues of the test's own, on a device where no printer listens, removed at its end.
class TemporaryQueues {
 public:
  explicit TemporaryQueues(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& name : names_)
      ok_ = ok_ && std::system(("lpadmin -p '" + name + "' -E -v socket://127.0.0.1:9 >/dev/null 2>&1").c_str()) == 0;
  }
  ~TemporaryQueues() {
    for (const auto& name : names_) std::system(("lpadmin -x '" + name + "' >/dev/null 2>&1").c_str());
  }
  TemporaryQueues(const TemporaryQueues&) = delete;
  TemporaryQueues& operator=(const TemporaryQueues&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<std::string> names_;
  bool ok_ = true;
};

// The scheduler takes queue names in any bytes (lpadmin in a Latin-1 locale makes them); a name
// that is not UTF-8 has no UTF-16 form from which it could be told again, so no job could reach
// its queue by a name the list gave. Every name listed opens.
TEST(CupsEnumeration, ListsOnlyNamesThatOpenTheirQueue) {
  const std::string utf8 = "Caf\xC3\xA9", latin1 = "Caf\xE9";
  TemporaryQueues queues({utf8, latin1});
  ASSERT_TRUE(queues.ok());
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  std::vector<BYTE> wide(needed);
  ASSERT_TRUE(platform::spooler().EnumPrintersW(6, nullptr, 4, wide.data(), needed, &needed, &returned));
  std::vector<std::u16string> names;
  for (DWORD i = 0; i < returned; ++i) {
    names.push_back(Text(reinterpret_cast<const PRINTER_INFO_4W*>(wide.data())[i].pPrinterName));
    HANDLE printer = nullptr;
    EXPECT_TRUE(platform::spooler().OpenPrinterW(const_cast<LPWSTR>(names.back().c_str()), &printer, nullptr))
        << "record " << i << ": " << LastError();
    if (printer != nullptr) platform::spooler().ClosePrinter(printer);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"C", u"Caf\u00E9"}));

  EXPECT_EQ(NarrowNames(), (std::vector<std::string>{"A", "B", "C", utf8}));
}

// The list keeps the scheduler's order, the one that lpstat and libcups' own list of
// destinations show, also for names beyond ASCII, whose bytes CUPS does not order as unsigned
// numbers. Both forms come from one list of queues; the wide one is what GetList reads.
TEST(CupsEnumeration, ListsTheQueuesInTheSchedulersOrder) {
  TemporaryQueues queues({"\xC3\x84rger", "aardvark", "Zeta"});  // Ärger
  ASSERT_TRUE(queues.ok());
  const std::vector<std::string> listed = WideNames();
  EXPECT_EQ(NarrowNames(), listed);

  // libcups' list, its instances folded into their queues, of the queues that the list holds
  // (it may also hold printers that DNS-SD finds).
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> cupsOrder;
  for (int i = 0; i < count; ++i) {
    const std::string name = dests[i].name;
    if ((cupsOrder.empty() || cupsOrder.back() != name) &&
        std::find(listed.begin(), listed.end(), name) != listed.end())
      cupsOrder.push_back(name);
  }
  cupsFreeDests(count, dests);
  EXPECT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed, cupsOrder);
}

TEST(CupsEnumeration, NarrowRecordOfTheDefaultCarriesTheMark) {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(platform::spooler().EnumPrintersA(2, nullptr, 5, block.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  const auto* records = reinterpret_cast<const PRINTER_INFO_5A*>(block.data());
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(records[i].pPrinterName, names[i]);
    EXPECT_EQ(std::string(records[i].pPortName), std::string("CUPS:") + names[i]);
    EXPECT_EQ((records[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0, i == 1) << names[i];
  }
}

TEST(CupsEnumeration, BlockOneByteShortFails) {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  std::vector<BYTE> block(needed);
  EXPECT_FALSE(
      platform::spooler().EnumPrintersW(6, nullptr, 4, block.data(), needed - 1, &needed, &returned));
  EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
}

// The calls of one printer list: the sizing call, the filling call and the device entry read
// after it, on one thread. The filling call fills its block from the queues that the sizing call
// measured, so a queue added in between no longer leaves the list empty; the device entry is
// the last call of the list, and a call after it asks the scheduler again.
TEST(CupsEnumeration, FillingCallHoldsTheQueuesThatTheSizingCallMeasured) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    auto enumerate = [wide](BYTE* block, DWORD size, DWORD* needed, DWORD* returned) {
      return wide ? platform::spooler().EnumPrintersW(6, nullptr, 4, block, size, needed, returned)
                  : platform::spooler().EnumPrintersA(2, nullptr, 5, block, size, needed, returned);
    };
    // The sizing call's listing is kept for two seconds: a round in which the machine took nearly
    // that long to add the queue (lpadmin takes milliseconds) would show nothing of it, and is made
    // again once that listing has gone.
    for (int round = 1;; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const auto sized = std::chrono::steady_clock::now();
      DWORD needed = 0, returned = 0;
      enumerate(nullptr, 0, &needed, &returned);
      std::vector<BYTE> block(needed);
      TemporaryQueues added({"Added"});
      ASSERT_TRUE(added.ok());
      if (std::chrono::steady_clock::now() - sized > std::chrono::milliseconds(1500) && round < 5) {
        std::this_thread::sleep_until(sized + std::chrono::milliseconds(2100));  // the listing is let go
        continue;
      }
      EXPECT_TRUE(enumerate(block.data(), needed, &needed, &returned)) << LastError();
      EXPECT_EQ(returned, 3u) << "A, B and C, as the sizing call measured them";
      WCHAR entry[512];
      platform::profile().GetProfileStringW(u"windows", u"device", u"none", entry, 512);
      EXPECT_EQ(Text(entry), u"B,tessarine,CUPS:B");

      // The list is made: the next call, even with a block, asks the scheduler again.
      std::vector<BYTE> large(4096);
      EXPECT_TRUE(enumerate(large.data(), 4096, &needed, &returned)) << LastError();
      EXPECT_EQ(returned, 4u) << "the queue added meanwhile is listed";
      break;
    }
  }
}

// A narrow list whose default carries the mark is made without the device entry: its filling
// call ends it, and a later call with a block asks the scheduler again, as after the device
// entry; the thread holds none of its queues.
TEST(CupsEnumeration, NarrowListMadeByTheDefaultMarkEndsAtTheFillingCall) {
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(platform::spooler().EnumPrintersA(2, nullptr, 5, block.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  ASSERT_NE(reinterpret_cast<const PRINTER_INFO_5A*>(block.data())[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT,
            0u);
  TemporaryQueues added({"Added"});
  ASSERT_TRUE(added.ok());
  std::vector<BYTE> large(4096);
  EXPECT_TRUE(platform::spooler().EnumPrintersA(2, nullptr, 5, large.data(), 4096, &needed, &returned));
  EXPECT_EQ(returned, 4u) << "the queue added meanwhile is listed";
}

// A listing is kept for the scheduler that gave it: a thread that turns to another one (CUPS_SERVER)
// between the calls is answered by that one, not from the first one's queues.
TEST(CupsEnumeration, FillingCallAfterTheSchedulerChangedAsksTheNewOne) {
  const std::string rig = std::getenv("CUPS_SERVER") != nullptr ? std::getenv("CUPS_SERVER") : "";
  ASSERT_NE(std::getenv("TESSARINE_NO_SCHEDULER"), nullptr);
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  ASSERT_NE(needed, 0u);
  std::vector<BYTE> block(needed);
  setenv("CUPS_SERVER", std::getenv("TESSARINE_NO_SCHEDULER"), 1);
  cupsSetServer(nullptr);
  const BOOL filled =
      platform::spooler().EnumPrintersW(6, nullptr, 4, block.data(), needed, &needed, &returned);
  const DWORD code = LastError();
  WCHAR entry[512];
  platform::profile().GetProfileStringW(u"windows", u"device", u"none", entry, 512);
  const DWORD entryCode = LastError();
  setenv("CUPS_SERVER", rig.c_str(), 1);
  cupsSetServer(nullptr);
  EXPECT_FALSE(filled);
  EXPECT_EQ(code, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(Text(entry), u"none");
  EXPECT_EQ(entryCode, RPC_S_SERVER_UNAVAILABLE);
}

TEST(CupsEnumeration, SchedulerThatDoesNotAnswerLeavesACodeOfItsOwn) {
  const char* saved = std::getenv("CUPS_SERVER");
  const std::string rig = saved != nullptr ? saved : "";
  ASSERT_NE(std::getenv("TESSARINE_NO_SCHEDULER"), nullptr);
  // libcups keeps the server it found per thread: make it look again.
  setenv("CUPS_SERVER", std::getenv("TESSARINE_NO_SCHEDULER"), 1);
  cupsSetServer(nullptr);
  DWORD needed = 5, returned = 5;
  const BOOL ok = platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  const DWORD code = LastError();
  setenv("CUPS_SERVER", rig.c_str(), 1);
  cupsSetServer(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(code, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_NE(platform::posix::MessageText(code), nullptr);
}

// Run where DNS-SD advertises a network printer that has no queue (dns-sd-printer.sh): libcups
// lists it among its destinations, but the scheduler has no queue of that name, so no job could
// reach it through the printer list's name.
TEST(DiscoveredPrinter, WithoutAQueueIsNotListed) {
  const char* discovered = std::getenv("TESSARINE_DISCOVERED_PRINTER");
  ASSERT_NE(discovered, nullptr);
  {
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    const cups_dest_t* found = cupsGetDest(discovered, nullptr, count, dests);
    const char* type =
        found != nullptr ? cupsGetOption("printer-type", found->num_options, found->options) : nullptr;
    const bool isDiscovered =
        type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_DISCOVERED) != 0;
    cupsFreeDests(count, dests);
    httpClose(http);
    ASSERT_TRUE(isDiscovered) << "libcups lists " << discovered << " as a printer it discovered";
  }
  DWORD needed = 0, returned = 0;
  platform::spooler().EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &returned);
  std::vector<BYTE> wide(needed);
  ASSERT_TRUE(platform::spooler().EnumPrintersW(6, nullptr, 4, wide.data(), needed, &needed, &returned));
  std::vector<std::u16string> wideNames;
  for (DWORD i = 0; i < returned; ++i)
    wideNames.push_back(Text(reinterpret_cast<const PRINTER_INFO_4W*>(wide.data())[i].pPrinterName));
  EXPECT_EQ(wideNames, (std::vector<std::u16string>{u"A", u"B", u"C"}));

  EXPECT_EQ(NarrowNames(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(DeviceEntry, NamesCupssDefaultAsPrinterDriverAndPort) {
  WCHAR wide[512];
  EXPECT_EQ(platform::profile().GetProfileStringW(u"windows", u"device", u"", wide, 512), 18u);
  EXPECT_EQ(Text(wide), u"B,tessarine,CUPS:B");
  char narrow[512];
  platform::profile().GetProfileStringA("Windows", "Device", "", narrow, 512);
  EXPECT_STREQ(narrow, "B,tessarine,CUPS:B");
  char small[5];
  EXPECT_EQ(platform::profile().GetProfileStringA("windows", "device", "", small, 5), 4u) << "cut to fit";
  EXPECT_STREQ(small, "B,te");
}

// Run against a scheduler of its own, whose default queue "Lab,2" stands beside a queue "Lab".
TEST(DeviceEntryOfANameWithAComma, IsNotGivenRatherThanNamingAnotherPrinter) {
  WCHAR wide[512];
  EXPECT_EQ(platform::profile().GetProfileStringW(u"windows", u"device", u"none", wide, 512), 4u);
  EXPECT_EQ(Text(wide), u"none");
}

// The user's default, which `lp` prints to ahead of the scheduler's default B: the one that the
// environment names (LPDEST first, then PRINTER unless it is "lp"), else the Default line of the
// user's lpoptions (`lpoptions -d` writes it).
struct UsersDefaultCase {
  const char* variable;   // LPDEST or PRINTER, or none
  const char* value;
  const char* lpoptions;  // the user's lpoptions, or none
  const char16_t* entry;  // the device entry, "none" when there is none
  int marked;             // the narrow record that carries the default mark, -1 for none
};

void PrintTo(const UsersDefaultCase& c, std::ostream* out) {
  if (c.variable != nullptr) *out << c.variable << "=" << c.value << " ";
  if (c.lpoptions != nullptr) *out << "lpoptions: " << c.lpoptions;
}

class UsersDefault : public ::testing::TestWithParam<UsersDefaultCase> {};

TEST_P(UsersDefault, NamesThePrinterThatLpPrintsTo) {
  const UsersDefaultCase& c = GetParam();
  // A folder of this run's own: another suite running at the same time writes its own settings.
  std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-default-home-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / ".cups");
  if (c.lpoptions != nullptr) std::ofstream(home / ".cups" / "lpoptions") << c.lpoptions;
  const char* saved = std::getenv("HOME");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("HOME", home.c_str(), 1);
  if (c.variable != nullptr) setenv(c.variable, c.value, 1);
  std::u16string entry;
  std::vector<std::string> names;
  std::vector<bool> marks;
  // libcups reads HOME once per thread.
  std::thread([&] {
    WCHAR wide[512];
    platform::profile().GetProfileStringW(u"windows", u"device", u"none", wide, 512);
    entry = Text(wide);
    DWORD needed = 0, returned = 0;
    platform::spooler().EnumPrintersA(2, nullptr, 5, nullptr, 0, &needed, &returned);
    std::vector<BYTE> block(needed);
    if (platform::spooler().EnumPrintersA(2, nullptr, 5, block.data(), needed, &needed, &returned)) {
      const auto* records = reinterpret_cast<const PRINTER_INFO_5A*>(block.data());
      for (DWORD i = 0; i < returned; ++i) {
        names.push_back(records[i].pPrinterName);
        marks.push_back((records[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0);
      }
    }
  }).join();
  if (c.variable != nullptr) unsetenv(c.variable);
  if (saved != nullptr)
    setenv("HOME", previous.c_str(), 1);
  else
    unsetenv("HOME");
  std::filesystem::remove_all(home);
  EXPECT_EQ(entry, c.entry);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"})) << "the queues as the scheduler names them";
  std::vector<bool> expected(3, false);
  if (c.marked >= 0) expected[c.marked] = true;
  EXPECT_EQ(marks, expected) << "A, B, C";
}

INSTANTIATE_TEST_SUITE_P(
    CupsDefaults, UsersDefault,
    ::testing::Values(
        UsersDefaultCase{nullptr, nullptr, nullptr, u"B,tessarine,CUPS:B", 1},
        UsersDefaultCase{"LPDEST", "C", nullptr, u"C,tessarine,CUPS:C", 2},
        UsersDefaultCase{"PRINTER", "A", nullptr, u"A,tessarine,CUPS:A", 0},
        UsersDefaultCase{"PRINTER", "lp", nullptr, u"B,tessarine,CUPS:B", 1},
        // An instance (a saved set of options, as `lpoptions -d C/draft` makes): the job goes to
        // its queue; the instance is no queue of its own.
        UsersDefaultCase{"LPDEST", "C/draft", nullptr, u"C,tessarine,CUPS:C", 2},
        UsersDefaultCase{"PRINTER", "A/draft", nullptr, u"A,tessarine,CUPS:A", 0},
        UsersDefaultCase{nullptr, nullptr, "Dest C/draft sides=one-sided\nDefault C/draft\n", u"C,tessarine,CUPS:C", 2},
        UsersDefaultCase{nullptr, nullptr, "Default A\n", u"A,tessarine,CUPS:A", 0},
        // CUPS takes queue names in any case; the list keeps the scheduler's spelling.
        UsersDefaultCase{"LPDEST", "c/draft", nullptr, u"C,tessarine,CUPS:C", 2},
        UsersDefaultCase{nullptr, nullptr, "Default c\n", u"C,tessarine,CUPS:C", 2},
        // Options of an instance alone leave the scheduler's default.
        UsersDefaultCase{nullptr, nullptr, "Dest C/draft sides=one-sided\n", u"B,tessarine,CUPS:B", 1},
        // The environment comes before lpoptions.
        UsersDefaultCase{"LPDEST", "A", "Default C\n", u"A,tessarine,CUPS:A", 0},
        // A queue that does not exist: `lp` refuses rather than using B.
        UsersDefaultCase{"LPDEST", "gone", nullptr, u"none", -1},
        UsersDefaultCase{"LPDEST", "gone/draft", nullptr, u"none", -1},
        UsersDefaultCase{"LPDEST", "", nullptr, u"none", -1},
        UsersDefaultCase{nullptr, nullptr, "Default gone\n", u"none", -1}));

// The entry comes from the scheduler: when it does not answer, the code says so, and a list
// that comes out without its default printer can be told from one that has none.
TEST(DeviceEntry, SchedulerThatDoesNotAnswerLeavesItsCodeNotFileNotFound) {
  const char* saved = std::getenv("CUPS_SERVER");
  const std::string rig = saved != nullptr ? saved : "";
  ASSERT_NE(std::getenv("TESSARINE_NO_SCHEDULER"), nullptr);
  setenv("CUPS_SERVER", std::getenv("TESSARINE_NO_SCHEDULER"), 1);
  cupsSetServer(nullptr);
  WCHAR wide[512];
  const DWORD wideLength = platform::profile().GetProfileStringW(u"windows", u"device", u"none", wide, 512);
  const DWORD wideCode = LastError();
  char narrow[512];
  platform::profile().GetProfileStringA("windows", "device", "", narrow, 512);
  const DWORD narrowCode = LastError();
  setenv("CUPS_SERVER", rig.c_str(), 1);
  cupsSetServer(nullptr);
  EXPECT_EQ(wideLength, 4u);
  EXPECT_EQ(Text(wide), u"none");
  EXPECT_EQ(wideCode, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_STREQ(narrow, "");
  EXPECT_EQ(narrowCode, RPC_S_SERVER_UNAVAILABLE);
}

TEST(DeviceEntry, AnyOtherEntryGivesTheDefault) {
  char text[32];
  EXPECT_EQ(platform::profile().GetProfileStringA("windows", "spooler", "none", text, 32), 4u);
  EXPECT_STREQ(text, "none");
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
}

// Runs with the calling thread in `name`'s locale, then restores the thread's locale.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~ThreadLocale() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  bool ok() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

std::string LocaleCodePage() {
  auto& pages = platform::codePages();
  char text[7] = {};
  if (pages.GetLocaleInfoA(pages.GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text, 7) == 0)
    return "(fails)";
  return text;
}

TEST(ThreadLocaleCodePage, FollowsTheCallingThreadsLocale) {
  {
    ThreadLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(LocaleCodePage(), "65001");
    EXPECT_EQ(platform::codePages().GetACP(), 65001u);
    WCHAR out[3] = {};
    ASSERT_EQ(platform::codePages().MultiByteToWideChar(CP_THREAD_ACP, 0, "\xC3\xA9", -1, out, 3), 2);
    EXPECT_EQ(out[0], 0xE9);
  }
  {
    ThreadLocale plain("C");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(LocaleCodePage(), "20127");
  }
}

TEST(ThreadLocaleCodePage, NamedCodePagesConvertWithTheirOwnTables) {
  auto& pages = platform::codePages();
  WCHAR out[2] = {};
  ASSERT_EQ(pages.MultiByteToWideChar(1252, 0, "\x80", -1, out, 2), 2);
  EXPECT_EQ(out[0], 0x20AC);
  ASSERT_EQ(pages.MultiByteToWideChar(1251, 0, "\xC0", -1, out, 2), 2);
  EXPECT_EQ(out[0], 0x0410);
  char narrow[3] = {};
  const WCHAR pair[] = {0xD83D, 0xDE00, 0};  // one character outside the basic plane
  BOOL usedDefault = FALSE;
  ASSERT_EQ(pages.WideCharToMultiByte(1252, 0, pair, -1, narrow, 3, nullptr, &usedDefault), 2);
  EXPECT_STREQ(narrow, "?") << "a surrogate pair is one character";
  EXPECT_TRUE(usedDefault);
}

TEST(ThreadLocaleCodePage, Utf8TakesNoDefaultCharacter) {
  char out[4];
  BOOL usedDefault = FALSE;
  EXPECT_EQ(platform::codePages().WideCharToMultiByte(CP_UTF8, 0, u"a", -1, out, 4, nullptr, &usedDefault),
            0);
  EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::codePages().WideCharToMultiByte(CP_UTF8, 0, u"a", -1, out, 4, "?", nullptr), 0);
  EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tessarine
