// Print spooler over CUPS. (Not yet built: every call fails with ERROR_NOT_SUPPORTED.)
#include "../spooler.h"

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

BOOL Unsupported() noexcept {
  posix::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

class CupsSpooler final : public Spooler {
 public:
  BOOL EnumPrintersW(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD needed, LPDWORD returned) noexcept override {
    if (needed) *needed = 0;
    if (returned) *returned = 0;
    return Unsupported();
  }
  BOOL EnumPrintersA(DWORD, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD needed, LPDWORD returned) noexcept override {
    if (needed) *needed = 0;
    if (returned) *returned = 0;
    return Unsupported();
  }
  BOOL OpenPrinterW(LPWSTR, HANDLE*, PRINTER_DEFAULTSW*) noexcept override { return Unsupported(); }
  BOOL OpenPrinterA(LPSTR, HANDLE*, PRINTER_DEFAULTSA*) noexcept override { return Unsupported(); }
  DWORD StartDocPrinterW(HANDLE, DWORD, LPBYTE) noexcept override { return static_cast<DWORD>(Unsupported()); }
  BOOL StartPagePrinter(HANDLE) noexcept override { return Unsupported(); }
  BOOL WritePrinter(HANDLE, LPVOID, DWORD, LPDWORD written) noexcept override {
    if (written) *written = 0;
    return Unsupported();
  }
  BOOL EndPagePrinter(HANDLE) noexcept override { return Unsupported(); }
  BOOL EndDocPrinter(HANDLE) noexcept override { return Unsupported(); }
  BOOL ClosePrinter(HANDLE) noexcept override { return Unsupported(); }
};

}  // namespace

Spooler& OwnSpooler() noexcept {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace tessarine::platform
