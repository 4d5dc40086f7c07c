// A print spooler that holds the printers a test gives it and records every call. Enumeration
// fills records exactly as the real spooler does (records first, their strings after them, in
// one block); printing keeps each job's bytes. Any call can fail through the call log, and a
// write can be made short.
#pragma once

#include <string>
#include <vector>

#include "call_log.h"
#include "platform/spooler.h"

namespace tessarine::testing {

struct PrinterEntry {
  std::u16string name;
  DWORD attributes = 0;
  bool nameMissing = false;  // a record whose name pointer is null
};

struct PrintedJob {
  std::u16string printer;
  std::u16string documentName;
  std::u16string dataType;
  bool outputFileNull = true;
  std::vector<BYTE> bytes;
  int pages = 0;
  bool ended = false;
};

class SpoolerDouble final : public platform::Spooler {
 public:
  explicit SpoolerDouble(CallLog& log) : log_(log) {}

  std::vector<PrinterEntry> printers;
  // The code a failing call leaves as the last error (set through the system messages in force).
  DWORD failureCode = 1801;  // ERROR_INVALID_PRINTER_NAME
  // A spooler that does not answer: every enumeration reports 0 bytes and fails with failureCode.
  bool notAnswering = false;
  // Printers added between the sizing and the filling call.
  std::vector<PrinterEntry> addedAfterSizing;
  // When set, WritePrinter reports this many bytes written (and succeeds).
  long shortWrite = -1;
  // When nonzero, a ClosePrinter that succeeds leaves this code as the last error, as a
  // spooler's own work may.
  DWORD closeLeaves = 0;
  std::vector<PrintedJob> jobs;
  int openHandles = 0;

  BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                     LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept override;
  BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                     LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept override;
  BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults) noexcept override;
  BOOL OpenPrinterA(LPSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA* defaults) noexcept override;
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) noexcept override;
  BOOL StartPagePrinter(HANDLE printer) noexcept override;
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override;
  BOOL EndPagePrinter(HANDLE printer) noexcept override;
  BOOL EndDocPrinter(HANDLE printer) noexcept override;
  BOOL ClosePrinter(HANDLE printer) noexcept override;

 private:
  template <bool Wide>
  BOOL Enumerate(const char* call, DWORD flags, DWORD level, LPBYTE buffer, DWORD bufferSize,
                 LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept;
  BOOL Fail() noexcept;
  BOOL Open(const std::u16string& name, HANDLE* printer) noexcept;
  PrintedJob* JobOf(HANDLE printer) noexcept;

  CallLog& log_;
  bool sized_ = false;
  struct Handle {
    std::u16string printer;
    int job = -1;
  };
  std::vector<Handle> handles_;
};

}  // namespace tessarine::testing
