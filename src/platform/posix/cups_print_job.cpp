// The raw print job over CUPS. Each open makes its own connection to the scheduler; the
// document becomes one CUPS job in the raw format, so no filter touches the bytes, and its data
// streams to the scheduler as it is written. Failures leave the Win32 code that the Windows
// spooler gives for the same fault.
#include "cups_print_job.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "core/utf8.h"
#include "cups_connection.h"
#include "last_error.h"
#include "thread_credentials.h"

namespace tessarine::platform::posix {
namespace {

constexpr const char* kRawFormat = "application/vnd.cups-raw";

struct StatusCode {
  ipp_status_t status;
  DWORD code;
};

// The scheduler's answers that have a Win32 counterpart; libcups reports a connection that breaks
// or times out as an internal error.
constexpr StatusCode kStatusCodes[] = {
    {IPP_STATUS_ERROR_FORBIDDEN, ERROR_ACCESS_DENIED},
    {IPP_STATUS_ERROR_NOT_AUTHENTICATED, ERROR_ACCESS_DENIED},
    {IPP_STATUS_ERROR_NOT_AUTHORIZED, ERROR_ACCESS_DENIED},
    {IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED, ERROR_ACCESS_DENIED},  // a password that none gives
    {IPP_STATUS_ERROR_NOT_FOUND, ERROR_INVALID_PRINTER_NAME},
    {IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, ERROR_NOT_READY},
    {IPP_STATUS_ERROR_INTERNAL, RPC_S_SERVER_UNAVAILABLE},
    {IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, RPC_S_SERVER_UNAVAILABLE},
    {IPP_STATUS_ERROR_TOO_MANY_JOBS, ERROR_PRINTQ_FULL},
    {IPP_STATUS_ERROR_REQUEST_ENTITY, ERROR_FILE_TOO_LARGE},
};

BOOL Fail(DWORD code) noexcept {
  SetLastError(code);
  return FALSE;
}

// The code for a scheduler's answer, or `otherwise` when it has none of its own.
DWORD CodeForStatus(ipp_status_t status, DWORD otherwise) noexcept {
  for (const auto& entry : kStatusCodes)
    if (entry.status == status) return entry.code;
  return otherwise;
}

// The code for a scheduler's answer about the job of an open handle. The queue was there when
// the handle was opened, so "not found" now means that it has been deleted since.
DWORD CodeForJobStatus(ipp_status_t status, DWORD otherwise) noexcept {
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return ERROR_PRINTER_DELETED;
  return CodeForStatus(status, otherwise);
}

// The code for a job's data that the scheduler did not take whole. A scheduler that refuses
// a request larger than it takes (MaxRequestSize) answers 413 and closes the connection while
// the data still comes; the answer waits behind its "100 Continue" on the connection, and is read
// only if it has already arrived, as it has when the connection is closed.
DWORD CodeForBrokenData(http_t* http) noexcept {
  const ipp_status_t status = cupsLastError();
  for (int i = 0; i < 4 && httpWait(http, 0) != 0; ++i) {
    const http_status_t answer = httpUpdate(http);
    if (answer == HTTP_STATUS_REQUEST_TOO_LARGE) return ERROR_FILE_TOO_LARGE;
    if (answer != HTTP_STATUS_CONTINUE) break;
  }
  return CodeForJobStatus(status, RPC_S_SERVER_UNAVAILABLE);
}

// The code for a scheduler's refusal of a new job. "Not possible" is how it says that it keeps
// as many jobs as it may (MaxJobs, MaxJobsPerPrinter, MaxJobsPerUser) or that a quota is used up:
// the queue is full for now.
DWORD CodeForRefusedJob(ipp_status_t status) noexcept {
  if (status == IPP_STATUS_ERROR_NOT_POSSIBLE) return ERROR_PRINTQ_FULL;
  return CodeForJobStatus(status, ERROR_INVALID_PRINTER_NAME);
}

// The user that a job of the calling thread belongs to: while the thread acts as a logged-on
// user, that account by the name it was logged on with (another account may have the same id,
// and the scheduler tells users by name), as a job sent while impersonating is the impersonated
// user's on Windows; else empty, for libcups' own choice (the process's user).
std::string ThreadUser() {
  if (geteuid() == OwnEffectiveUid()) return {};
  return ActingAccountName();
}

// libcups names the thread's requests after a user it keeps per thread; this names them after
// `user` (unless empty) while it lives, and then gives back the name the thread had.
class ScopedCupsUser {
 public:
  explicit ScopedCupsUser(const std::string& user) {
    if (user.empty()) return;
    previous_ = cupsUser();
    cupsSetUser(user.c_str());
    active_ = true;
  }
  ~ScopedCupsUser() {
    if (active_) cupsSetUser(previous_.c_str());
  }
  ScopedCupsUser(const ScopedCupsUser&) = delete;
  ScopedCupsUser& operator=(const ScopedCupsUser&) = delete;

 private:
  std::string previous_;
  bool active_ = false;
};

// Asks the scheduler on `http` for the queue of that name: ERROR_SUCCESS with the name as CUPS
// spells it, or the code for why not. Only this connection is used, so its time limit holds
// (libcups' own lookup of a destination falls back to other connections that wait far longer).
DWORD AskForQueue(http_t* http, const char* name, std::string* queue) {
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", name) != HTTP_URI_STATUS_OK)
    return ERROR_INVALID_PRINTER_NAME;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  if (request == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  const UniqueIpp response(cupsDoRequest(http, request, "/"));  // takes the request
  // No answer at all: the scheduler is silent or gone (or refused the request outright).
  if (!response) return CodeForStatus(cupsLastError(), RPC_S_SERVER_UNAVAILABLE);
  if (const ipp_status_t status = ippGetStatusCode(response.get()); status >= IPP_STATUS_ERROR_BAD_REQUEST)
    return CodeForStatus(status, ERROR_INVALID_PRINTER_NAME);
  if (const char* named =
          ippGetString(ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME), 0, nullptr))
    *queue = named;
  return ERROR_SUCCESS;
}

// Create-Job on the handle's own connection, for a queue already known to exist. libcups'
// cupsCreateJob first looks the destination up again with a request for all its attributes,
// which costs more than the rest of a small job; one small request does the same here. 0 when
// the scheduler refused (cupsLastError says why).
int CreateJob(http_t* http, const std::string& queue, const std::string& title) {
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", queue.c_str()) != HTTP_URI_STATUS_OK)
    return 0;
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  if (request == nullptr) return 0;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (!title.empty()) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  const std::string resource = "/printers/" + queue;
  const UniqueIpp response(cupsDoRequest(http, request, resource.c_str()));  // takes the request
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return 0;
  return ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
}

// Ends the job's last document and reads the scheduler's answer. The scheduler takes the data
// of a job that was cancelled meanwhile (by `cancel`, or from a desktop's print dialog) and
// answers with success, so only the job's state in the answer tells that nothing will print.
DWORD FinishDocument(http_t* http, const std::string& queue) {
  const std::string resource = "/printers/" + queue;
  const UniqueIpp response(cupsGetResponse(http, resource.c_str()));
  const ipp_status_t status = cupsLastError();
  if (httpGetStatus(http) == HTTP_STATUS_REQUEST_TOO_LARGE) return ERROR_FILE_TOO_LARGE;
  // "Not found" says that the job is gone. It may have gone with its queue; an administrator
  // may also have cancelled it and purged it from the scheduler (`cancel -x`), leaving the queue.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    std::string named;
    if (AskForQueue(http, queue.c_str(), &named) == ERROR_SUCCESS) return ERROR_PRINT_CANCELLED;
    return ERROR_PRINTER_DELETED;
  }
  if (!response || status >= IPP_STATUS_ERROR_BAD_REQUEST || status < IPP_STATUS_OK)
    return CodeForJobStatus(status, RPC_S_SERVER_UNAVAILABLE);
  const int state = ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
  if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) return ERROR_PRINT_CANCELLED;
  return ERROR_SUCCESS;
}

// What one printer handle holds: its own connection, and the job while a document is open.
struct CupsPrinter {
  std::string name;
  std::string owner;  // the job's user when it is not the process's (ThreadUser)
  UniqueHttp http;    // null after a job was abandoned, until the next document
  int job = 0;
  bool documentOpen = false;
  DWORD writeFailure = ERROR_SUCCESS;  // why the document's data could not all be sent
  bool schedulerSilent = false;        // a request on `http` gave up waiting for the scheduler

  // Gives up the open document's job. Its data is cut off by closing the connection in the
  // middle of it, so the scheduler never has a whole document to print; the job is then
  // cancelled on a connection of its own. (Ending the document first would let the scheduler
  // start printing it before the cancel arrives.) A scheduler that cannot be reached keeps the
  // job, without a document, until it gives up on it itself.
  void AbandonJob() noexcept {
    http.reset();
    // A scheduler that let a request's time limit run out would not answer a cancel either;
    // asking would only keep the caller waiting through two more time limits.
    if (schedulerSilent) return;
    if (const UniqueHttp cancel = ConnectToScheduler(kJobSilenceSeconds)) {
      try {
        const ScopedCupsUser asOwner(owner);
        cupsCancelJob2(cancel.get(), name.c_str(), job, 0);
      } catch (const std::bad_alloc&) {
        cupsCancelJob2(cancel.get(), name.c_str(), job, 0);
      }
    }
  }

  // A document still open when the handle is closed is abandoned, as the Windows spooler drops
  // a job whose handle goes away.
  ~CupsPrinter() {
    if (documentOpen) AbandonJob();
  }
};

// The handles now open. A handle is a CupsPrinter's address, accepted only while it is listed,
// so a stale or made-up handle fails with ERROR_INVALID_HANDLE instead of being followed.
class OpenHandles {
 public:
  bool Add(CupsPrinter* printer) noexcept {
    std::lock_guard lock(mutex_);
    try {
      return open_.insert(printer).second;
    } catch (...) {
      return false;
    }
  }
  CupsPrinter* Find(HANDLE handle) noexcept {
    std::lock_guard lock(mutex_);
    auto* printer = static_cast<CupsPrinter*>(handle);
    return open_.count(printer) != 0 ? printer : nullptr;
  }
  // Removes the handle; the caller then owns what it names.
  std::unique_ptr<CupsPrinter> Take(HANDLE handle) noexcept {
    std::lock_guard lock(mutex_);
    auto* printer = static_cast<CupsPrinter*>(handle);
    if (open_.erase(printer) == 0) return nullptr;
    return std::unique_ptr<CupsPrinter>(printer);
  }

 private:
  std::mutex mutex_;
  std::set<CupsPrinter*> open_;
};

OpenHandles& Handles() noexcept {
  static OpenHandles handles;
  return handles;
}

// A queue name as CUPS accepts it: not empty, and no '/' (which would name an instance).
bool IsQueueName(const char* name) noexcept {
  return name != nullptr && *name != 0 && std::strchr(name, '/') == nullptr;
}


// Only the raw data type exists here: the bytes go to the queue as they stand.
bool IsRawDataType(LPCWSTR type) noexcept {
  if (type == nullptr) return true;
  const char16_t raw[] = u"RAW";
  std::size_t i = 0;
  for (; raw[i] != 0; ++i) {
    const char16_t c = type[i] >= u'a' && type[i] <= u'z' ? static_cast<char16_t>(type[i] - 0x20) : type[i];
    if (c != raw[i]) return false;
  }
  return type[i] == 0;
}

}  // namespace

BOOL OpenCupsPrinter(const char* printerName, HANDLE* printer) noexcept {
  const NoPasswordPrompt noPrompt;
  const QuietBrokenPipe quiet;
  if (printer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsQueueName(printerName)) return Fail(ERROR_INVALID_PRINTER_NAME);
  try {
    auto opened = std::make_unique<CupsPrinter>();
    opened->name = printerName;
    opened->http = ConnectToScheduler(kJobSilenceSeconds, &opened->schedulerSilent);
    if (!opened->http) return Fail(RPC_S_SERVER_UNAVAILABLE);

    if (const DWORD code = AskForQueue(opened->http.get(), printerName, &opened->name); code != ERROR_SUCCESS)
      return Fail(code);

    if (!Handles().Add(opened.get())) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *printer = opened.release();
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

DWORD StartCupsDocument(HANDLE handle, DWORD level, const DOC_INFO_1W* docInfo) noexcept {
  const NoPasswordPrompt noPrompt;
  const QuietBrokenPipe quiet;
  CupsPrinter* printer = Handles().Find(handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (level != 1 || docInfo == nullptr || printer->documentOpen) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsRawDataType(docInfo->pDatatype)) return Fail(ERROR_INVALID_DATATYPE);
  if (docInfo->pOutputFile != nullptr) return Fail(ERROR_NOT_SUPPORTED);  // no printing to files
  try {
    if (!printer->http) {
      printer->schedulerSilent = false;
      printer->http = ConnectToScheduler(kJobSilenceSeconds, &printer->schedulerSilent);
      if (!printer->http) return Fail(RPC_S_SERVER_UNAVAILABLE);
    }
    const std::string title = core::Utf16ToUtf8(docInfo->pDocName);
    std::string owner = ThreadUser();
    const ScopedCupsUser asOwner(owner);
    const int job = CreateJob(printer->http.get(), printer->name, title);
    if (job == 0) return Fail(CodeForRefusedJob(cupsLastError()));
    if (cupsStartDocument(printer->http.get(), printer->name.c_str(), job, title.c_str(), kRawFormat, 1) !=
        HTTP_STATUS_CONTINUE) {
      // The code is the refusal's, taken before the cancel's own answer replaces it.
      const DWORD code = CodeForJobStatus(cupsLastError(), RPC_S_SERVER_UNAVAILABLE);
      cupsCancelJob2(printer->http.get(), printer->name.c_str(), job, 0);
      return Fail(code);
    }
    printer->job = job;
    printer->owner = std::move(owner);
    printer->documentOpen = true;
    printer->writeFailure = ERROR_SUCCESS;
    return static_cast<DWORD>(job);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// A raw CUPS job has no pages: the page calls only check that a document is open.
BOOL StartCupsPage(HANDLE handle) noexcept {
  CupsPrinter* printer = Handles().Find(handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!printer->documentOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  return TRUE;
}

BOOL WriteCupsPrinter(HANDLE handle, const void* data, DWORD length, LPDWORD written) noexcept {
  const QuietBrokenPipe quiet;
  if (written != nullptr) *written = 0;
  CupsPrinter* printer = Handles().Find(handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (written == nullptr || (data == nullptr && length != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!printer->documentOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  if (length == 0) return TRUE;
  if (printer->writeFailure != ERROR_SUCCESS) return Fail(printer->writeFailure);  // the data has a gap
  // libcups sends the whole buffer or fails; there are no partial writes to report.
  if (cupsWriteRequestData(printer->http.get(), static_cast<const char*>(data), length) !=
      HTTP_STATUS_CONTINUE) {
    printer->writeFailure = CodeForBrokenData(printer->http.get());
    return Fail(printer->writeFailure);
  }
  *written = length;
  return TRUE;
}

BOOL EndCupsPage(HANDLE handle) noexcept {
  CupsPrinter* printer = Handles().Find(handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!printer->documentOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  return TRUE;
}

BOOL EndCupsDocument(HANDLE handle) noexcept {
  const NoPasswordPrompt noPrompt;
  const QuietBrokenPipe quiet;
  CupsPrinter* printer = Handles().Find(handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!printer->documentOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  // A document whose data did not all go out is not ended, which would print what arrived: the
  // job is given up, and the write's code stays the one to report.
  if (printer->writeFailure != ERROR_SUCCESS) {
    printer->AbandonJob();
    printer->documentOpen = false;
    return Fail(printer->writeFailure);
  }
  // Ending the last document of the job closes the job; the scheduler then prints it. When the
  // end fails (the scheduler refused the data, or its answer never came), the job is given up,
  // so that it neither waits in the queue for a document nor prints after a failure was
  // reported, which a retry would print a second time.
  DWORD code = ERROR_SUCCESS;
  try {
    code = FinishDocument(printer->http.get(), printer->name);
  } catch (const std::bad_alloc&) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (code != ERROR_SUCCESS && code != ERROR_PRINT_CANCELLED) printer->AbandonJob();
  printer->documentOpen = false;
  return code == ERROR_SUCCESS ? TRUE : Fail(code);
}

BOOL CloseCupsPrinter(HANDLE handle) noexcept {
  const NoPasswordPrompt noPrompt;
  const QuietBrokenPipe quiet;
  std::unique_ptr<CupsPrinter> printer = Handles().Take(handle);
  if (!printer) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

}  // namespace tessarine::platform::posix
