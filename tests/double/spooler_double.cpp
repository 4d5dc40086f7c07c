#include "spooler_double.h"

#include <cstring>

#include "platform/system_messages.h"

namespace tessarine::testing {

BOOL SpoolerDouble::Fail() noexcept {
  platform::systemMessages().SetLastError(failureCode);
  return FALSE;
}

template <bool Wide>
BOOL SpoolerDouble::Enumerate(const char* call, DWORD flags, DWORD level, LPBYTE buffer, DWORD bufferSize,
                              LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept {
  const bool fail = log_.Record(call, std::to_string(flags) + "," + std::to_string(level) + "," +
                                          std::to_string(bufferSize));
  if (bufferSize != 0 && sized_) {
    printers.insert(printers.end(), addedAfterSizing.begin(), addedAfterSizing.end());
    addedAfterSizing.clear();
  }
  *recordsReturned = 0;
  if (notAnswering) {
    *bytesNeeded = 0;
    return Fail();
  }
  using Char = std::conditional_t<Wide, WCHAR, char>;
  using Record = std::conditional_t<Wide, PRINTER_INFO_4W, PRINTER_INFO_5A>;
  std::size_t needed = printers.size() * sizeof(Record);
  for (const auto& p : printers) needed += p.nameMissing ? 0 : (p.name.size() + 1) * sizeof(Char);
  *bytesNeeded = static_cast<DWORD>(needed);
  sized_ = true;
  if (fail) return Fail();
  if (buffer == nullptr || bufferSize < needed) {
    if (printers.empty()) return TRUE;  // nothing to report; the real spooler succeeds too
    platform::systemMessages().SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return FALSE;
  }
  auto* records = reinterpret_cast<Record*>(buffer);
  auto* strings = reinterpret_cast<Char*>(buffer + printers.size() * sizeof(Record));
  for (std::size_t i = 0; i < printers.size(); ++i) {
    Record r{};
    r.Attributes = printers[i].attributes;
    if (!printers[i].nameMissing) {
      r.pPrinterName = strings;
      for (char16_t c : printers[i].name) *strings++ = static_cast<Char>(c);
      *strings++ = 0;
    }
    std::memcpy(&records[i], &r, sizeof(Record));
  }
  *recordsReturned = static_cast<DWORD>(printers.size());
  return TRUE;
}

BOOL SpoolerDouble::EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE buffer, DWORD bufferSize,
                                  LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept {
  return Enumerate<true>("EnumPrintersW", flags, level, buffer, bufferSize, bytesNeeded, recordsReturned);
}

BOOL SpoolerDouble::EnumPrintersA(DWORD flags, LPSTR, DWORD level, LPBYTE buffer, DWORD bufferSize,
                                  LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept {
  return Enumerate<false>("EnumPrintersA", flags, level, buffer, bufferSize, bytesNeeded, recordsReturned);
}

BOOL SpoolerDouble::Open(const std::u16string& name, HANDLE* printer) noexcept {
  for (const auto& p : printers) {
    if (!p.nameMissing && p.name == name) {
      handles_.push_back({name, -1});
      *printer = reinterpret_cast<HANDLE>(handles_.size());
      ++openHandles;
      return TRUE;
    }
  }
  return Fail();
}

BOOL SpoolerDouble::OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW*) noexcept {
  if (log_.Record("OpenPrinterW", Narrow(printerName))) return Fail();
  return Open(Text(printerName), printer);
}

BOOL SpoolerDouble::OpenPrinterA(LPSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA*) noexcept {
  std::u16string name;
  if (printerName != nullptr)
    for (LPSTR p = printerName; *p != 0; ++p) name += static_cast<char16_t>(static_cast<unsigned char>(*p));
  if (log_.Record("OpenPrinterA", printerName == nullptr ? "(null)" : printerName)) return Fail();
  return Open(name, printer);
}

PrintedJob* SpoolerDouble::JobOf(HANDLE printer) noexcept {
  const auto index = reinterpret_cast<std::uintptr_t>(printer);
  if (index == 0 || index > handles_.size() || handles_[index - 1].job < 0) return nullptr;
  return &jobs[static_cast<std::size_t>(handles_[index - 1].job)];
}

DWORD SpoolerDouble::StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) noexcept {
  if (log_.Record("StartDocPrinterW", std::to_string(level))) return static_cast<DWORD>(Fail());
  const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  PrintedJob job;
  const auto index = reinterpret_cast<std::uintptr_t>(printer);
  job.printer = handles_[index - 1].printer;
  job.documentName = Text(info->pDocName);
  job.dataType = Text(info->pDatatype);
  job.outputFileNull = info->pOutputFile == nullptr;
  jobs.push_back(job);
  handles_[index - 1].job = static_cast<int>(jobs.size() - 1);
  return static_cast<DWORD>(jobs.size());
}

BOOL SpoolerDouble::StartPagePrinter(HANDLE printer) noexcept {
  if (log_.Record("StartPagePrinter")) return Fail();
  if (auto* job = JobOf(printer)) ++job->pages;
  return TRUE;
}

BOOL SpoolerDouble::WritePrinter(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) noexcept {
  *written = 0;
  if (log_.Record("WritePrinter", std::to_string(length))) return Fail();
  DWORD taken = shortWrite >= 0 && static_cast<DWORD>(shortWrite) < length ? static_cast<DWORD>(shortWrite) : length;
  if (auto* job = JobOf(printer)) {
    const auto* bytes = static_cast<const BYTE*>(data);
    job->bytes.insert(job->bytes.end(), bytes, bytes + taken);
  }
  *written = taken;
  return TRUE;
}

BOOL SpoolerDouble::EndPagePrinter(HANDLE) noexcept {
  if (log_.Record("EndPagePrinter")) return Fail();
  return TRUE;
}

BOOL SpoolerDouble::EndDocPrinter(HANDLE printer) noexcept {
  if (log_.Record("EndDocPrinter")) return Fail();
  if (auto* job = JobOf(printer)) job->ended = true;
  return TRUE;
}

BOOL SpoolerDouble::ClosePrinter(HANDLE) noexcept {
  if (log_.Record("ClosePrinter")) return Fail();
  --openHandles;
  if (closeLeaves != 0) platform::systemMessages().SetLastError(closeLeaves);
  return TRUE;
}

}  // namespace tessarine::testing
