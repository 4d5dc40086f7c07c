// The print spooler over CUPS: the enumeration in cups_enumeration.cpp, the raw job in
// cups_print_job.cpp. The narrow names are taken as UTF-8, the text form CUPS uses.
#include "../spooler.h"

#include <cups/cups.h>

#include <cstring>
#include <string>

#include "../own_forms.h"
#include "cups_enumeration.h"
#include "cups_print_job.h"
#include "last_error.h"
#include "core/utf8.h"

namespace tessarine::platform {
namespace {


// Keeps no state of its own: what a print job needs between calls travels in the HANDLE, which
// each later call hands on to the posix functions.
class CupsSpooler final : public Spooler {
 public:
  BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded,
                     LPDWORD recordsReturned) noexcept override {
    // The leading true marks the wide form and false the narrow one; both share one enumeration,
    // and the name argument is ignored.
    return posix::EnumerateCupsPrinters(true, flags, level, buffer, bufferSize, bytesNeeded, recordsReturned);
  }
  BOOL EnumPrintersA(DWORD flags, LPSTR, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded,
                     LPDWORD recordsReturned) noexcept override {
    return posix::EnumerateCupsPrinters(false, flags, level, buffer, bufferSize, bytesNeeded, recordsReturned);
  }
  BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW*) noexcept override {
    // Null is passed on as null, ahead of the conversion, so OpenCupsPrinter sees the same thing
    // from both forms.
    if (printerName == nullptr) return posix::OpenCupsPrinter(nullptr, printer);
    try {
      // The converted name is a temporary that lives only until this call returns.
      return posix::OpenCupsPrinter(core::Utf16ToUtf8(printerName).c_str(), printer);
    } catch (...) {
      // The conversion can throw, and an exception leaving a noexcept method would end the
      // process, so it becomes an error code here.
      posix::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  BOOL OpenPrinterA(LPSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA*) noexcept override {
    return posix::OpenCupsPrinter(printerName, printer);
  }
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) noexcept override {
    return posix::StartCupsDocument(printer, level, reinterpret_cast<const DOC_INFO_1W*>(docInfo));
  }
  BOOL StartPagePrinter(HANDLE printer) noexcept override { return posix::StartCupsPage(printer); }
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override {
    return posix::WriteCupsPrinter(printer, data, length, written);
  }
  BOOL EndPagePrinter(HANDLE printer) noexcept override { return posix::EndCupsPage(printer); }
  BOOL EndDocPrinter(HANDLE printer) noexcept override { return posix::EndCupsDocument(printer); }
  BOOL ClosePrinter(HANDLE printer) noexcept override { return posix::CloseCupsPrinter(printer); }
};

}  // namespace

// Gives the socket path, or host and port: "localhost" with port 631 becomes "localhost:631", and
// "::1" becomes "[::1]:631". Empty when CUPS names no server.
std::string PrintSchedulerName() {
  const char* server = cupsServer();
  if (server == nullptr || *server == 0) return {};
  if (server[0] == '/') return server;  // a local socket
  // An IPv6 address is written in brackets, as in an address with a port.
  const bool bracketed = std::strchr(server, ':') != nullptr;
  std::string name;
  if (bracketed) name += '[';
  name += server;
  if (bracketed) name += ']';
  name += ':';
  name += std::to_string(ippPort());
  return name;
}

// Built on the first call and shared by all callers, who get a reference and must not delete it.
Spooler& OwnSpooler() noexcept {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace tessarine::platform
