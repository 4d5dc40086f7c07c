// Print spooler: printer enumeration and the raw print job.
#pragma once

#include <string>

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class Spooler {
 public:
  virtual BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                             LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept = 0;
  virtual BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize,
                             LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept = 0;
  virtual BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults) noexcept = 0;
  virtual BOOL OpenPrinterA(LPSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA* defaults) noexcept = 0;
  // The job identifier; 0 on failure.
  virtual DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) noexcept = 0;
  virtual BOOL StartPagePrinter(HANDLE printer) noexcept = 0;
  virtual BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept = 0;
  virtual BOOL EndPagePrinter(HANDLE printer) noexcept = 0;
  virtual BOOL EndDocPrinter(HANDLE printer) noexcept = 0;
  virtual BOOL ClosePrinter(HANDLE printer) noexcept = 0;

 protected:
  ~Spooler() = default;
};

// Which print scheduler the spooler talks to, for messages: on POSIX the one that CUPS_SERVER
// or CUPS's own setting names (a socket's path, or host:port); empty on Windows, whose spooler
// is the system's own.
std::string PrintSchedulerName();

}  // namespace tessarine::platform
