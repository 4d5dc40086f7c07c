#include "../spooler.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsSpooler final : public Spooler {
 public:
  BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                     LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept override {
    return ::EnumPrintersW(flags, name, level, buffer, bufferSize, bytesNeeded, recordsReturned);
  }
  BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                     LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept override {
    return ::EnumPrintersA(flags, name, level, buffer, bufferSize, bytesNeeded, recordsReturned);
  }
  BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults) noexcept override {
    return ::OpenPrinterW(printerName, printer, defaults);
  }
  BOOL OpenPrinterA(LPSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA* defaults) noexcept override {
    return ::OpenPrinterA(printerName, printer, defaults);
  }
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) noexcept override {
    return ::StartDocPrinterW(printer, level, docInfo);
  }
  BOOL StartPagePrinter(HANDLE printer) noexcept override { return ::StartPagePrinter(printer); }
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override {
    return ::WritePrinter(printer, data, length, written);
  }
  BOOL EndPagePrinter(HANDLE printer) noexcept override { return ::EndPagePrinter(printer); }
  BOOL EndDocPrinter(HANDLE printer) noexcept override { return ::EndDocPrinter(printer); }
  BOOL ClosePrinter(HANDLE printer) noexcept override { return ::ClosePrinter(printer); }
};

}  // namespace

std::string PrintSchedulerName() { return std::string(); }

Spooler& OwnSpooler() noexcept {
  static WindowsSpooler spooler;
  return spooler;
}

}  // namespace tessarine::platform
