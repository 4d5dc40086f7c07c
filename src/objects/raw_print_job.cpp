// The one road by which bytes reach a printer: a single RAW job of one page, written in one call.
#include <climits>
#include <cstddef>

#include "conversion_code_page.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
#include "platform/spooler.h"
#include "platform/strings.h"
#include "printers.h"

namespace tessarine {
namespace {

// The printer handle; closed exactly once, after the page and the document have been ended.
class PrinterHandle {
 public:
  PrinterHandle() noexcept = default;
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  ~PrinterHandle() {
    if (handle_ != nullptr) platform::spooler().ClosePrinter(handle_);
  }
  HANDLE get() const noexcept { return handle_; }
  HANDLE* put() noexcept { return &handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// An open document or page of the job. When a later step fails it is ended on the way out, in
// reverse order of opening; on the way through, End() ends it once and reports the result.
template <BOOL (platform::Spooler::*EndCall)(HANDLE) noexcept>
class OpenPart {
 public:
  explicit OpenPart(HANDLE printer) noexcept : printer_(printer) {}
  OpenPart(const OpenPart&) = delete;
  OpenPart& operator=(const OpenPart&) = delete;
  ~OpenPart() {
    if (printer_ != nullptr) End();
  }
  bool End() noexcept {
    HANDLE printer = printer_;
    printer_ = nullptr;
    return (platform::spooler().*EndCall)(printer) != FALSE;
  }

 private:
  HANDLE printer_;
};

using OpenDocument = OpenPart<&platform::Spooler::EndDocPrinter>;
using OpenPage = OpenPart<&platform::Spooler::EndPagePrinter>;

// The narrow family opens by the name converted with the conversion code page.
bool OpenNarrow(LPCWSTR printerName, HANDLE* printer) noexcept {
  const UINT codePage = ConversionCodePage();
  if (printerName == nullptr) return platform::spooler().OpenPrinterA(nullptr, printer, nullptr) != FALSE;
  // Two bytes for each code unit and the terminator hold the name in the code pages of the
  // narrow family; in one that needs more, the conversion fails.
  const std::size_t size = 2 * (static_cast<std::size_t>(platform::lstrlenW(printerName)) + 1);
  if (size > static_cast<std::size_t>(INT_MAX)) return false;  // no printer bears such a name
  auto name = platform::AllocateBuffer<char>(size);
  if (!name) return false;
  // A failed conversion leaves an empty name, also where it had written into the buffer.
  if (platform::codePages().WideCharToMultiByte(codePage, 0, printerName, -1, name.get(), static_cast<int>(size),
                                                nullptr, nullptr) == 0)
    name[0] = 0;
  return platform::spooler().OpenPrinterA(name.get(), printer, nullptr) != FALSE;
}

}  // namespace

bool CPrinters::SendRawDataToPrinter(LPCWSTR printerName, const BYTE* data, DWORD length) noexcept {
  auto& spooler = platform::spooler();
  PrinterHandle printer;
  const bool opened =
      m_isNT ? spooler.OpenPrinterW(const_cast<LPWSTR>(printerName), printer.put(), nullptr) != FALSE
             : OpenNarrow(printerName, printer.put());
  if (!opened) {
    *printer.put() = nullptr;  // nothing was opened, so nothing is closed
    return false;
  }

  WCHAR documentName[] = OLESTR("Tessarine Print Job");
  WCHAR dataType[] = OLESTR("RAW");
  DOC_INFO_1W document{};
  document.pDocName = documentName;
  document.pOutputFile = nullptr;
  document.pDatatype = dataType;
  if (spooler.StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&document)) == 0) return false;
  OpenDocument openDocument(printer.get());

  if (spooler.StartPagePrinter(printer.get()) == FALSE) return false;
  OpenPage openPage(printer.get());

  // The whole buffer in one call; a short write is not continued.
  DWORD written = 0;
  if (spooler.WritePrinter(printer.get(), const_cast<BYTE*>(data), length, &written) == FALSE) return false;
  if (!openPage.End()) return false;
  if (!openDocument.End()) return false;
  return written == length;
}

}  // namespace tessarine
