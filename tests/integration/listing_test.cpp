// The printer list through this platform's own forms: natively over the private CUPS scheduler,
// under Wine through Windows' spooler, which reads the same scheduler. The family (wide or
// narrow) is the one the platform reports; under Wine a program given the Windows 98 version
// takes the narrow calls. The environment says what to expect:
//   TESSARINE_EXPECT_FAMILY   "wide" or "narrow" (optional)
//   TESSARINE_EXPECT_ERROR    the code a failed enumeration saves (optional)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "objects/conversion_code_page.h"
#include "objects/printers.h"
#include "platform/automation.h"
#include "platform/system_messages.h"

namespace tessarine {
namespace {

std::u16string Text(const WCHAR* text) {
  std::u16string out;
  if (text != nullptr)
    for (const WCHAR* p = text; *p != 0; ++p) out += static_cast<char16_t>(*p);
  return out;
}

std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\n')
      out += "\\n";
    else if (c == u'\r')
      out += "\\r";
    else if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += "?";
  }
  return out;
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : nullptr;
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    printers.FinalConstruct();
    if (const char* family = Env("TESSARINE_EXPECT_FAMILY")) {
      ASSERT_EQ(printers.isNT(), std::string(family) == "wide") << "the platform family";
    }
  }

  std::u16string List(LONG flag) {
    BSTR list = nullptr;
    EXPECT_EQ(printers.GetList(flag, &list), S_OK);
    EXPECT_NE(list, nullptr);
    platform::UniqueBstr owner(list);
    return Text(list);
  }

  std::u16string ErrorString() {
    BSTR text = nullptr;
    EXPECT_EQ(printers.GetErrorString(&text), S_OK);
    platform::UniqueBstr owner(text);
    return Text(text);
  }

  CPrinters printers;
};

using ListingWithRig = Listing;

TEST_F(ListingWithRig, MarksTheDefaultPrinterOnRequest) {
  const std::u16string marked = List(1);
  EXPECT_EQ(marked, u"A\nB\r\nC\n") << Printable(marked);
  const std::u16string plain = List(0);
  EXPECT_EQ(plain, u"A\nB\nC\n") << Printable(plain);
  EXPECT_EQ(List(-1), marked);
}

TEST_F(ListingWithRig, ConversionCodePageFollowsTheFamily) {
  // The NT family of version 5 and later converts in the thread's code page; older systems in
  // their thread locale's.
  if (printers.isNT()) {
    EXPECT_EQ(ConversionCodePage(), CP_THREAD_ACP);
  } else {
    EXPECT_NE(ConversionCodePage(), CP_THREAD_ACP);
  }
}

using ListingWithoutScheduler = Listing;

TEST_F(ListingWithoutScheduler, UnreachableSchedulerGivesAnEmptyListAndTheTextOfTheSavedCode) {
  EXPECT_EQ(List(1), u"");
  const DWORD code = printers.lastError();
  std::printf("saved code %lu\n", static_cast<unsigned long>(code));
  if (const char* expected = Env("TESSARINE_EXPECT_ERROR")) {
    EXPECT_EQ(code, std::strtoul(expected, nullptr, 10));
  }

  // The system's own text for the saved code, without its last two characters.
  LPWSTR message = nullptr;
  auto& system = platform::systemMessages();
  system.FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  ASSERT_NE(message, nullptr) << "the system has a message for " << code;
  std::u16string full = Text(message);
  system.LocalFree(message);
  ASSERT_GT(full.size(), 2u);
  EXPECT_EQ(full.substr(full.size() - 2), u"\r\n");
  const std::u16string text = ErrorString();
  EXPECT_EQ(text, full.substr(0, full.size() - 2)) << Printable(text);
  EXPECT_EQ(ErrorString(), text) << "asked twice, the same text";
}

#ifdef _WIN32
// Wine's spooler reads the scheduler's queues and its default once, when the program starts: a
// queue added and a default changed while the program runs do not show in its lists, only in
// those of a program started afterwards (a limit of Wine's that users meet: a page open for
// hours lists the printers of its start; the Windows spooler lists them as they are). Run
// against a scheduler of its own with the printers L and M (M the default), which it changes
// through the scheduler's own tool.
using WineListingOfItsStart = Listing;

TEST_F(WineListingOfItsStart, QueuesAndDefaultChangedWhileTheProgramRunsDoNotShow) {
  const char* done = Env("TESSARINE_CHANGES_DONE");  // a file that the change makes once made
  ASSERT_NE(done, nullptr);
  const std::string doneFile = std::string("Z:") + done;
  std::remove(doneFile.c_str());  // what an earlier run left
  ASSERT_EQ(List(1), u"L\nM\r\n");
  // Wine starts the Unix program without waiting for it: the file tells when it is done.
  const std::string change = std::string("start /unix /bin/sh -c \"lpadmin -p N -E -v socket://127.0.0.1:9 && ") +
                             "lpadmin -d L && lpstat -p N && touch " + done + "\"";
  ASSERT_EQ(std::system(change.c_str()), 0);
  bool changed = false;
  for (int i = 0; i < 600 && !(changed = std::ifstream(doneFile).good()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(changed) << "the scheduler took the changes within 30 seconds";
  const std::u16string after = List(1);
  EXPECT_EQ(after, u"L\nM\r\n") << Printable(after) << ": Wine's spooler now follows the scheduler's changes";
}
#endif

}  // namespace
}  // namespace tessarine
