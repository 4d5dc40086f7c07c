// A spooler that passes every call to another one (the platform's own): a test derives from it
// and overrides only the calls it watches or holds back.
#pragma once

#include "platform/spooler.h"

namespace tessarine::testing {

// Hands each call to the wrapped spooler with its arguments unchanged and returns that spooler's
// result. A test installs a derived object as the spooler service, so the calls of the code under
// test pass through its overrides first and reach the real spooler through the shared reference.
class ForwardingSpooler : public platform::Spooler {
 public:
  // The target is fixed here, so installing this object as the current spooler afterwards does not
  // make it call itself.
  explicit ForwardingSpooler(platform::Spooler& own) : own_(own) {}

  BOOL EnumPrintersW(DWORD f, LPWSTR n, DWORD l, LPBYTE b, DWORD s, LPDWORD need,
                     LPDWORD ret) noexcept override {
    return own_.EnumPrintersW(f, n, l, b, s, need, ret);
  }
  BOOL EnumPrintersA(DWORD f, LPSTR n, DWORD l, LPBYTE b, DWORD s, LPDWORD need,
                     LPDWORD ret) noexcept override {
    return own_.EnumPrintersA(f, n, l, b, s, need, ret);
  }
  BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* d) noexcept override {
    return own_.OpenPrinterW(name, printer, d);
  }
  BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA* d) noexcept override {
    return own_.OpenPrinterA(name, printer, d);
  }
  // Returns a job number, not a BOOL: zero means that the document was not started.
  DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE info) noexcept override {
    return own_.StartDocPrinterW(printer, level, info);
  }
  BOOL StartPagePrinter(HANDLE printer) noexcept override { return own_.StartPagePrinter(printer); }
  BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept override {
    return own_.WritePrinter(printer, data, length, written);
  }
  BOOL EndPagePrinter(HANDLE printer) noexcept override { return own_.EndPagePrinter(printer); }
  BOOL EndDocPrinter(HANDLE printer) noexcept override { return own_.EndDocPrinter(printer); }
  BOOL ClosePrinter(HANDLE printer) noexcept override { return own_.ClosePrinter(printer); }

 protected:
  // Not owned, so the wrapped spooler must outlive this object. Overrides call it directly to do
  // the real work.
  platform::Spooler& own_;
};

}  // namespace tessarine::testing
