#include "cups_enumeration.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cups_connection.h"
#include "last_error.h"
#include "core/utf8.h"

namespace tessarine::platform::posix {
namespace {

constexpr DWORD kWideLevel = 4;
constexpr DWORD kNarrowLevel = 5;
// The time-outs that Windows gives a new port, in milliseconds.
constexpr DWORD kDeviceNotSelectedTimeout = 15000;
constexpr DWORD kTransmissionRetryTimeout = 45000;

struct DestsFree {
  int count;
  void operator()(cups_dest_t* dests) const noexcept { cupsFreeDests(count, dests); }
};

// The Win32 code for a request that CUPS did not answer with destinations.
DWORD CodeOfCupsError(ipp_status_t status) noexcept {
  if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
      status == IPP_STATUS_ERROR_NOT_AUTHENTICATED)
    return ERROR_ACCESS_DENIED;
  return RPC_S_SERVER_UNAVAILABLE;
}

// Lays out the records at the start of the block and their strings after them, as the Windows
// spooler does; `Strings` gives each queue's strings in record field order.
template <typename Record, typename Char>
class BlockWriter {
 public:
  BlockWriter(LPBYTE block, std::size_t records)
      : block_(block), strings_(reinterpret_cast<Char*>(block + records * sizeof(Record))) {}

  Char* Put(const std::basic_string<Char>& text) noexcept {
    Char* at = strings_;
    std::memcpy(at, text.c_str(), (text.size() + 1) * sizeof(Char));
    strings_ += text.size() + 1;
    return at;
  }
  void SetRecord(std::size_t index, const Record& record) noexcept {
    std::memcpy(block_ + index * sizeof(Record), &record, sizeof(Record));
  }

 private:
  LPBYTE block_;
  Char* strings_;
};

BOOL Finish(DWORD needed, DWORD bufferSize, LPBYTE buffer, LPDWORD bytesNeeded) noexcept {
  *bytesNeeded = needed;
  if (needed > bufferSize || (needed != 0 && buffer == nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL FillWide(const std::vector<CupsQueue>& queues, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded,
              LPDWORD recordsReturned) {
  std::vector<std::u16string> names;
  names.reserve(queues.size());
  std::size_t needed = queues.size() * sizeof(PRINTER_INFO_4W);
  for (const auto& q : queues) {
    names.push_back(core::Utf8ToUtf16(q.name));
    needed += (names.back().size() + 1) * sizeof(char16_t);
  }
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!Finish(static_cast<DWORD>(needed), bufferSize, buffer, bytesNeeded)) return FALSE;
  BlockWriter<PRINTER_INFO_4W, char16_t> writer(buffer, queues.size());
  for (std::size_t i = 0; i < queues.size(); ++i) {
    PRINTER_INFO_4W record{};
    record.pPrinterName = writer.Put(names[i]);
    record.pServerName = nullptr;  // every CUPS queue is this machine's
    record.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
    writer.SetRecord(i, record);
  }
  *recordsReturned = static_cast<DWORD>(queues.size());
  return TRUE;
}

BOOL FillNarrow(const std::vector<CupsQueue>& queues, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded,
                LPDWORD recordsReturned) {
  std::vector<std::string> ports;
  ports.reserve(queues.size());
  std::size_t needed = queues.size() * sizeof(PRINTER_INFO_5A);
  for (const auto& q : queues) {
    ports.push_back("CUPS:" + q.name);
    needed += q.name.size() + 1 + ports.back().size() + 1;
  }
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!Finish(static_cast<DWORD>(needed), bufferSize, buffer, bytesNeeded)) return FALSE;
  BlockWriter<PRINTER_INFO_5A, char> writer(buffer, queues.size());
  for (std::size_t i = 0; i < queues.size(); ++i) {
    PRINTER_INFO_5A record{};
    record.pPrinterName = writer.Put(queues[i].name);
    record.pPortName = writer.Put(ports[i]);
    record.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED |
                        (queues[i].isDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    record.DeviceNotSelectedTimeout = kDeviceNotSelectedTimeout;
    record.TransmissionRetryTimeout = kTransmissionRetryTimeout;
    writer.SetRecord(i, record);
  }
  *recordsReturned = static_cast<DWORD>(queues.size());
  return TRUE;
}

// A network printer that DNS-SD advertises and no queue of the scheduler stands for: libcups
// lists it beside the queues, but the print job, which asks the scheduler for the queue, cannot
// reach it.
bool IsDiscoveredOnly(const cups_dest_t& dest) noexcept {
  const char* type = cupsGetOption("printer-type", dest.num_options, dest.options);
  return type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_DISCOVERED) != 0;
}

// CUPS compares queue names without regard to ASCII case, whatever the locale.
bool SameQueueName(const std::string& a, const std::string& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasDefault(const std::vector<CupsQueue>& queues) noexcept {
  for (const auto& q : queues)
    if (q.isDefault) return true;
  return false;
}

// The destinations leave the default unmarked when the environment names an instance
// (LPDEST=C/draft), although `lp` prints to its queue. The environment is read as libcups reads
// it: LPDEST, else PRINTER unless it is "lp". (Asking libcups for the user's default instead
// would search the network on libcups' own connection, which has no time limit.)
void MarkEnvironmentDefault(std::vector<CupsQueue>& queues) {
  const char* named = std::getenv("LPDEST");
  if (named == nullptr) {
    named = std::getenv("PRINTER");
    if (named != nullptr && std::strcmp(named, "lp") == 0) return;
  }
  if (named == nullptr) return;
  const char* slash = std::strchr(named, '/');
  if (slash == nullptr || slash == named) return;
  const std::string queue(named, slash);
  for (auto& q : queues) {
    if (SameQueueName(q.name, queue)) {
      q.isDefault = true;
      return;
    }
  }
}

}  // namespace

bool ListCupsQueues(std::vector<CupsQueue>& queues) noexcept {
  queues.clear();
  // The scheduler's queues, on a connection with time limits.
  const UniqueHttp http = ConnectToScheduler(kListingSilenceSeconds);
  if (!http) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  cups_dest_t* raw = nullptr;
  const int count = cupsGetDests2(http.get(), &raw);
  std::unique_ptr<cups_dest_t, DestsFree> dests(raw, DestsFree{count});
  if (count <= 0) {
    const ipp_status_t status = cupsLastError();
    // A scheduler that answers "none" has no queues; any other outcome is a failure.
    if (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND) return true;
    SetLastError(CodeOfCupsError(status));
    return false;
  }
  try {
    // A default that is an instance (a user's saved options for a queue) prints to its queue,
    // so that queue is the default.
    const char* defaultInstanceOf = nullptr;
    for (int i = 0; i < count; ++i) {
      if (IsDiscoveredOnly(raw[i])) continue;
      if (raw[i].instance != nullptr) {
        if (raw[i].is_default != 0) defaultInstanceOf = raw[i].name;
        continue;
      }
      queues.push_back({raw[i].name, raw[i].is_default != 0});
    }
    if (defaultInstanceOf != nullptr) {
      for (auto& q : queues)
        if (q.name == defaultInstanceOf) q.isDefault = true;
    } else if (!HasDefault(queues)) {
      MarkEnvironmentDefault(queues);
    }
  } catch (...) {
    queues.clear();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

BOOL EnumerateCupsPrinters(bool wide, DWORD, DWORD level, LPBYTE buffer, DWORD bufferSize,
                           LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept {
  if (bytesNeeded == nullptr || recordsReturned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesNeeded = 0;
  *recordsReturned = 0;
  if (level != (wide ? kWideLevel : kNarrowLevel)) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<CupsQueue> queues;
  if (!ListCupsQueues(queues)) return FALSE;
  try {
    return wide ? FillWide(queues, buffer, bufferSize, bytesNeeded, recordsReturned)
                : FillNarrow(queues, buffer, bufferSize, bytesNeeded, recordsReturned);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace tessarine::platform::posix
