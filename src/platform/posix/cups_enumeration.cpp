#include "cups_enumeration.h"

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "cups_answer.h"
#include "cups_connection.h"
#include "last_error.h"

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

// The Win32 code for a request that the scheduler did not answer with its queues.
DWORD CodeOfCupsError(ipp_status_t status) noexcept {
  if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
      status == IPP_STATUS_ERROR_NOT_AUTHENTICATED || status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED)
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

// CUPS compares queue names without regard to ASCII case, whatever the locale.
int CompareQueueNames(const std::string& a, const std::string& b) noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

enum class Answer {
  kRead,   // the scheduler's answer, whole
  kNone,   // no answer: the scheduler fell silent past the time limit, or went away
  kOther,  // an answer that is no plain one (a password asked for, say): nothing was read
};

// Sends `request` (which stays the caller's) and reads the scheduler's answer into `bytes`.
// libcups reads an answer's attributes from the connection a few bytes at a time, a read for
// each tag, name and value, and under the connection's time limit it first waits on the
// connection at each read: for a list of 5,000 queues that took 90,000 system calls and twice as
// long as the scheduler took to answer. Here the answer is read whole, in large reads under the
// same time limit, to be read from memory. An answer other than a plain one (the scheduler asks
// for a password, or for TLS) is left to libcups' own request, which handles those.
Answer ReadWholeAnswer(http_t* http, ipp_t* request, std::string& bytes) {
  http_status_t status = cupsSendRequest(http, request, "/", ippLength(request));
  if (status == HTTP_STATUS_ERROR) return Answer::kNone;
  if (status != HTTP_STATUS_CONTINUE) return Answer::kOther;
  do {
    status = httpUpdate(http);
  } while (status == HTTP_STATUS_CONTINUE);
  if (status == HTTP_STATUS_ERROR) return Answer::kNone;
  if (status != HTTP_STATUS_OK) {
    httpFlush(http);
    return Answer::kOther;
  }
  std::size_t used = 0;
  for (;;) {
    if (bytes.size() - used < 16384) bytes.resize(bytes.size() < 65536 ? 65536 : 2 * bytes.size());
    const ssize_t read = httpRead2(http, bytes.data() + used, bytes.size() - used);
    if (read < 0) return Answer::kNone;
    if (read == 0) break;
    used += static_cast<std::size_t>(read);
  }
  bytes.resize(used);
  return Answer::kRead;
}

// The queues of an answer with `status` and the printer names in it, in its order.
bool TakeAnswer(int status, std::vector<std::string>& names, std::vector<CupsQueue>& queues) {
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return true;  // a scheduler without queues
  if (status > IPP_STATUS_OK_CONFLICTING) {
    SetLastError(CodeOfCupsError(static_cast<ipp_status_t>(status)));
    return false;
  }
  queues.reserve(names.size());
  for (auto& name : names) {
    // A name that is not UTF-8 (the scheduler takes any bytes) has no UTF-16 form that would
    // name its queue again: no job could reach it by the name listed.
    if (core::FirstInvalidUtf8(name) == std::string_view::npos) queues.push_back({std::move(name), false});
  }
  return true;
}

// The scheduler's queues, printers and classes, in the order in which it answers: its own, which
// lpstat and libcups' list of destinations show too. (A sort of our own would differ from it for
// names beyond ASCII, whose bytes CUPS compares as the platform's plain chars.) libcups' own list of
// destinations (cupsGetDests2) browses DNS-SD besides: that waits for the network at every call
// where avahi runs, and finds network printers that no queue stands for, to which no job of
// ours could go. So the scheduler alone is asked, on this connection, whose time limit holds.
// Queues whose names are not UTF-8 are left out, for the same reason. The answer read whole is
// read here too: libcups' own reading keeps every name in its pool of strings, which lets go of
// each one at a cost that grows with the pool, so that a list of 50,000 queues took half a second
// to let go of.
bool AskForQueues(http_t* http, std::vector<CupsQueue>& queues) {
  UniqueIpp request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
  if (!request) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  std::string bytes;
  switch (ReadWholeAnswer(http, request.get(), bytes)) {
    case Answer::kRead: {
      QueuesAnswer answer;
      if (!ReadQueuesAnswer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), answer)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);  // cut short: the scheduler went away in the middle of it
        return false;
      }
      bytes = std::string();
      return TakeAnswer(answer.status, answer.names, queues);
    }
    case Answer::kNone:
      SetLastError(RPC_S_SERVER_UNAVAILABLE);
      return false;
    case Answer::kOther:
      break;
  }
  const UniqueIpp response(cupsDoRequest(http, request.release(), "/"));  // takes the request
  if (!response) {
    SetLastError(CodeOfCupsError(cupsLastError()));
    return false;
  }
  std::vector<std::string> names;
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a != nullptr; a = ippNextAttribute(response.get())) {
    const ipp_tag_t tag = ippGetValueTag(a);
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER || (tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG)) continue;
    const char* attribute = ippGetName(a);
    const char* name = ippGetString(a, 0, nullptr);
    if (attribute != nullptr && std::strcmp(attribute, "printer-name") == 0 && name != nullptr)
      names.emplace_back(name);
  }
  return TakeAnswer(ippGetStatusCode(response.get()), names, queues);
}

// Marks the queue that `lp` prints to when it is given none: the one that LPDEST or PRINTER
// names (PRINTER unless it is "lp"), else the Default line of the user's lpoptions, then of the
// system's, else the scheduler's default. An instance (C/draft, a saved set of options) stands
// for its queue; a name that no queue bears leaves no default, as `lp` then refuses. libcups
// asks the scheduler about that one name on this connection and never searches the network.
void MarkDefault(http_t* http, std::vector<CupsQueue>& queues) {
  std::unique_ptr<cups_dest_t, DestsFree> dest(cupsGetNamedDest(http, nullptr, nullptr), DestsFree{1});
  if (!dest || dest->name == nullptr) return;
  const std::string name = dest->name;
  for (auto& q : queues) {
    if (CompareQueueNames(q.name, name) == 0) {
      q.isDefault = true;
      return;
    }
  }
}

// The listing that the last call of one printer list on this thread made, for the calls that
// follow it: the sizing call lists the queues, the filling call fills its block from the same
// listing (so the block holds exactly the queues that its size was measured on) and keeps of it
// what the device entry needs, the default, which the device entry (read next when the list
// needs it) finds there and lets go. Asking the scheduler for every queue at each of the three
// calls made a list of thousands of queues take three times as long. A listing serves only the
// same scheduler and user, and only for a moment, so that a later call on the thread sees the
// queues as they are by then; and once a block is filled the thread holds no more than the
// default, as a list that its default mark ends reads no device entry.
constexpr auto kListingKeptFor = std::chrono::seconds(2);

struct KeptListing {
  bool kept = false;
  bool defaultOnly = false;  // for the device entry alone: the filling call was made
  std::vector<CupsQueue> queues;
  std::string server;
  int port = 0;  // libcups names a scheduler by its host and, apart, its port
  uid_t user = 0;
  std::chrono::steady_clock::time_point taken;
};

thread_local KeptListing keptListing;

enum class Reuse { kNo, kWhole, kDefault };

// The queues from the scheduler, or from the listing kept on this thread when it is still good
// and serves `reuse` (kWhole: a whole listing; kDefault: one that holds at least the default);
// `taken` is when they were listed.
bool ListQueues(Reuse reuse, std::vector<CupsQueue>& queues, std::chrono::steady_clock::time_point& taken) {
  KeptListing kept = std::move(keptListing);
  keptListing = KeptListing();
  const auto now = std::chrono::steady_clock::now();
  if (reuse != Reuse::kNo && kept.kept && (reuse == Reuse::kDefault || !kept.defaultOnly) &&
      now - kept.taken < kListingKeptFor && kept.user == ::geteuid() && kept.server == cupsServer() &&
      kept.port == ippPort()) {
    queues = std::move(kept.queues);
    taken = kept.taken;
    return true;
  }
  taken = now;
  return ListCupsQueues(queues);
}

// Keeps the listing for the next call of the same printer list on this thread: of a listing
// whose block was filled, only its default.
void KeepListing(std::vector<CupsQueue>& queues, bool defaultOnly,
                 std::chrono::steady_clock::time_point taken) noexcept {
  if (queues.empty() && !defaultOnly) return;
  try {
    KeptListing kept;
    kept.kept = true;
    kept.defaultOnly = defaultOnly;
    kept.server = cupsServer();
    kept.port = ippPort();
    kept.user = ::geteuid();
    kept.taken = taken;
    if (defaultOnly) {
      for (auto& q : queues)
        if (q.isDefault) {
          kept.queues.push_back(std::move(q));
          break;
        }
    } else {
      kept.queues = std::move(queues);
    }
    keptListing = std::move(kept);
  } catch (...) {
    keptListing = KeptListing();  // the next call asks the scheduler again
  }
}

}  // namespace

bool TakeCupsQueues(std::vector<CupsQueue>& queues) noexcept {
  queues.clear();
  try {
    std::chrono::steady_clock::time_point taken;
    return ListQueues(Reuse::kDefault, queues, taken);
  } catch (...) {
    queues.clear();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

bool ListCupsQueues(std::vector<CupsQueue>& queues) noexcept {
  queues.clear();
  const NoPasswordPrompt noPrompt;
  const QuietBrokenPipe quiet;
  // The scheduler's queues, on a connection with time limits.
  const UniqueHttp http = ConnectToScheduler(kListingSilenceSeconds);
  if (!http) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  try {
    if (!AskForQueues(http.get(), queues)) {
      queues.clear();
      return false;
    }
    if (!queues.empty()) MarkDefault(http.get(), queues);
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
  try {
    // A call without a block (the sizing call) always asks the scheduler.
    std::vector<CupsQueue> queues;
    std::chrono::steady_clock::time_point taken;
    if (!ListQueues(buffer != nullptr && bufferSize != 0 ? Reuse::kWhole : Reuse::kNo, queues, taken))
      return FALSE;
    const BOOL filled = wide ? FillWide(queues, buffer, bufferSize, bytesNeeded, recordsReturned)
                             : FillNarrow(queues, buffer, bufferSize, bytesNeeded, recordsReturned);
    const DWORD code = LastError();
    KeepListing(queues, filled != FALSE, taken);
    SetLastError(code);
    return filled;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace tessarine::platform::posix
