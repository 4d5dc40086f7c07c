// The narrow platform family under Wine's Windows 98 version: the printer is opened by its
// name converted to narrow text, but Wine's spooler cannot end a job in that mode, so the job
// fails at its last step and the error text gives the spooler's reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../printing_rig.h"
#include "forwarding_spooler.h"
#include "objects/conversion_code_page.h"
#include "platform/services.h"

namespace tessarine::testing {
namespace {

// Passes every call to the platform's own spooler and notes what went in and what came back.
class RecordingSpooler final : public ForwardingSpooler {
 public:
  explicit RecordingSpooler(platform::Spooler& own) : ForwardingSpooler(own) {}
  std::vector<std::string> calls;

  BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* d) noexcept override {
    return Note("OpenPrinterW", own_.OpenPrinterW(name, printer, d));
  }
  BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA* d) noexcept override {
    return Note(std::string("OpenPrinterA(") + (name != nullptr ? name : "(null)") + ")",
                own_.OpenPrinterA(name, printer, d));
  }
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE info) noexcept override {
    const DWORD job = own_.StartDocPrinterW(printer, level, info);
    Note("StartDocPrinterW", job != 0);
    return job;
  }
  BOOL StartPagePrinter(HANDLE printer) noexcept override {
    return Note("StartPagePrinter", own_.StartPagePrinter(printer));
  }
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override {
    return Note("WritePrinter", own_.WritePrinter(printer, data, length, written));
  }
  BOOL EndPagePrinter(HANDLE printer) noexcept override {
    return Note("EndPagePrinter", own_.EndPagePrinter(printer));
  }
  BOOL EndDocPrinter(HANDLE printer) noexcept override {
    const BOOL ok = own_.EndDocPrinter(printer);
    endDocError = ::GetLastError();
    return Note("EndDocPrinter", ok);
  }
  BOOL ClosePrinter(HANDLE printer) noexcept override {
    const BOOL ok = own_.ClosePrinter(printer);
    closeError = ::GetLastError();
    return Note("ClosePrinter", ok);
  }
  DWORD endDocError = 0;  // the thread's last error after each of the two last calls
  DWORD closeError = 0;

 private:
  BOOL Note(const std::string& call, BOOL result) {
    calls.push_back(call + (result ? " ok" : " failed"));
    return result;
  }
};

std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = buffer != nullptr ? buffer : "";
  ::LocalFree(buffer);
  if (text.size() > 2) text.resize(text.size() - 2);
  return text;
}

TEST(NarrowFamily, OpensByTheConvertedNameButWinesSpoolerCannotEndTheJob) {
  OwnPrinters p;
  ASSERT_FALSE(p.printers.isNT()) << "this program must run with the Windows 98 version";
  RecordingSpooler spooler(*platform::DefaultServices().spooler);
  platform::Services s;
  s.spooler = &spooler;
  platform::ScopedServices use(s);

  platform::UniqueBstr name = Text("A");
  platform::UniqueBstr hex = Text("41420D0A");
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(spooler.calls,
            (std::vector<std::string>{"OpenPrinterA(A) ok", "StartDocPrinterW ok", "StartPagePrinter ok",
                                      "WritePrinter ok", "EndPagePrinter ok", "EndDocPrinter failed",
                                      "ClosePrinter ok"}));
  // The saved code is what the thread's last error holds after the clean-up: Wine's EndDocPrinter
  // fails (ERROR_DLL_NOT_FOUND here) and its ClosePrinter then leaves a code of its own
  // (ERROR_INVALID_HANDLE here). The text is the system's narrow message for the saved code.
  EXPECT_NE(spooler.endDocError, 0u);
  EXPECT_NE(spooler.closeError, 0u);
  EXPECT_EQ(p.printers.lastError(), spooler.closeError)
      << "EndDocPrinter left " << spooler.endDocError << ", ClosePrinter " << spooler.closeError;
  platform::UniqueBstr message;
  ASSERT_EQ(p.printers.GetErrorString(message.put()), S_OK);
  EXPECT_EQ(Ascii(message.get()), SystemText(spooler.closeError));
  EXPECT_FALSE(Ascii(message.get()).empty());
}

}  // namespace
}  // namespace tessarine::testing
