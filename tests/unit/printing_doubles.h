// The doubles that the printing tests share: a spooler with one printer "P", working memory,
// automation strings and the last error, all on one call log, and a Printers object on them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "double/automation_double.h"
#include "double/call_log.h"
#include "double/memory_double.h"
#include "double/spooler_double.h"
#include "double/system_messages_double.h"
#include "objects/printers.h"
#include "platform/automation.h"
#include "platform/code_pages.h"
#include "platform/services.h"

namespace tessarine::testing {

// A code page conversion that records its arguments and takes the low eight bits of each code
// unit, so a test sees which code page and which capacity the name was converted with.
class RecordingCodePages final : public platform::CodePages {
 public:
  explicit RecordingCodePages(CallLog& log) : log_(log) {}
  LCID GetThreadLocale() noexcept override { return 0x0409; }
  int GetLocaleInfoA(LCID, DWORD, LPSTR out, int capacity) noexcept override {
    if (capacity < 5) return 0;
    std::char_traits<char>::copy(out, "1252", 5);
    return 5;
  }
  UINT GetACP() noexcept override { return 1252; }
  int MultiByteToWideChar(UINT, DWORD, LPCSTR, int, LPWSTR, int) noexcept override { return 0; }
  int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int capacity,
                          LPCSTR defaultChar, BOOL* usedDefault) noexcept override {
    const bool fail =
        log_.Record("WideCharToMultiByte", std::to_string(codePage) + "," + std::to_string(flags) + "," +
                                               std::to_string(length) + "," + std::to_string(capacity));
    defaultUsed = defaultChar != nullptr || usedDefault != nullptr;
    if (fail) {
      // As Windows does with a text that does not fit: the buffer is written, without a terminator.
      if (fillsBeforeFailing) std::char_traits<char>::assign(out, static_cast<std::size_t>(capacity), 'X');
      return 0;
    }
    int i = 0;
    for (; text[i] != 0 && i + 1 < capacity; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    out[i] = 0;
    return i + 1;
  }
  bool defaultUsed = false;
  bool fillsBeforeFailing = false;  // a failing conversion first fills the whole buffer

 private:
  CallLog& log_;
};

// An automation string holding exactly these code units.
inline platform::UniqueBstr MakeBstr(std::u16string_view units) {
  std::basic_string<OLECHAR> text(units.begin(), units.end());
  return platform::UniqueBstr(
      platform::automation().SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::u16string ToU16(BSTR text) {
  std::u16string out;
  for (UINT i = 0; text != nullptr && i < platform::automation().SysStringLen(text); ++i)
    out += static_cast<char16_t>(text[i]);
  return out;
}

// "Allocate(N)", as the memory double records a request of N bytes.
inline std::string AllocationOf(std::size_t bytes) {
  std::string call = "Allocate(";
  call += std::to_string(bytes);
  call += ')';
  return call;
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

struct PrintingDoubles {
  CallLog log;
  SpoolerDouble spooler{log};
  MemoryDouble memory{log};
  AutomationDouble automation{log};
  SystemMessagesDouble messages{log};
  RecordingCodePages codePages{log};
  platform::ScopedServices use{Installed()};
  CPrinters printers;
  std::vector<platform::UniqueBstr> names;

  PrintingDoubles() {
    spooler.printers.push_back({u"P"});
    printers.FinalConstruct();
    printers.SetNtFamilyForTesting(true);
  }
  ~PrintingDoubles() {
    EXPECT_EQ(memory.LiveBlocks(), 0) << "working buffers left behind";
    EXPECT_EQ(spooler.openHandles, 0) << "printer handles left open";
  }

  // A printer name as the client passes it: an automation string that lives as long as this.
  BSTR Name(std::u16string_view name) {
    names.push_back(MakeBstr(name));
    return names.back().get();
  }

  // The working buffer requests, with their sizes in bytes.
  std::vector<std::string> Allocations() const {
    std::vector<std::string> out;
    for (const auto& call : log.Calls())
      if (call.rfind("Allocate(", 0) == 0) out.push_back(call);
    return out;
  }

  // The spooler calls in the order made.
  std::vector<std::string> SpoolerCalls() const {
    static const std::vector<std::string> spoolerNames = {
        "OpenPrinterW", "OpenPrinterA",   "StartDocPrinterW", "StartPagePrinter",
        "WritePrinter", "EndPagePrinter", "EndDocPrinter",    "ClosePrinter"};
    std::vector<std::string> out;
    for (const auto& name : log.Names())
      for (const auto& s : spoolerNames)
        if (name == s) out.push_back(name);
    return out;
  }

 private:
  platform::Services Installed() {
    platform::Services s;
    s.spooler = &spooler;
    s.memory = &memory;
    s.automation = &automation;
    s.systemMessages = &messages;
    s.codePages = &codePages;
    return s;
  }
};

}  // namespace tessarine::testing
