#include "commands.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "core/cp1252.h"
#include "core/utf8.h"
#include "late_binding.h"
#include "platform/console.h"
#include "platform/object_system.h"
#include "platform/spooler.h"
#include "text.h"

namespace tessarine::tool {
namespace {

void Out(const std::string& text) { platform::WriteText(stdout, text); }
// A line for the person at the command on standard error, which keeps standard output for results.
void Note(const std::string& text) { platform::WriteText(stderr, "tessarine: " + text + "\n"); }
void Error(const std::string& text) { Note(text); }

// The results that may come from the registry rather than from the component: a class or
// library that it does not hold, or a store that cannot be read or written.
bool MayBeTheRegistrys(HRESULT status) {
  for (HRESULT registry : {CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG, REGDB_E_READREGDB, TYPE_E_REGISTRYACCESS,
                           TYPE_E_LIBNOTREGISTERED})
    if (status == registry) return true;
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_BADDB, ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE,
                     ERROR_DISK_FULL, ERROR_SHARING_VIOLATION})
    if (status == HRESULT_FROM_WIN32(code)) return true;
  return false;
}

// Names the registry store after such a result, where the platform's store is a file that the
// user chooses: a message about a store is of little use without saying which.
std::string StoreNote(HRESULT status) {
  if (!MayBeTheRegistrys(status)) return "";
  const std::string store = platform::RegistryStoreName();
  return store.empty() ? "" : "; registry store: " + store;
}

// Names the print scheduler after a reason that says it did not answer, where the platform's
// scheduler is one that a setting chooses (CUPS_SERVER): which one did not answer is what the
// user has to check.
std::string SchedulerNote(const std::string& reason) {
  if (reason != SystemMessage(RPC_S_SERVER_UNAVAILABLE)) return "";
  const std::string scheduler = platform::PrintSchedulerName();
  return scheduler.empty() ? "" : "; print scheduler: " + scheduler + " (CUPS_SERVER chooses another)";
}

// While one lives, a call that is still waiting for the print scheduler after a few seconds
// says so once on standard error: a scheduler that has stopped answering is given up on only
// when its time limit runs out, and until then the command would look as if it hung.
class SchedulerWait {
 public:
  SchedulerWait() {
    try {
      const std::string scheduler = platform::PrintSchedulerName();
      note_ = "still waiting for the print scheduler" + (scheduler.empty() ? "" : " at " + scheduler) + "...";
      thread_ = std::thread([this] {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!ended_.wait_for(hold, std::chrono::seconds(3), [this] { return done_; })) Note(note_);
      });
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
      // Without memory or a thread for it, the wait goes without its note.
    }
  }
  ~SchedulerWait() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  SchedulerWait(const SchedulerWait&) = delete;
  SchedulerWait& operator=(const SchedulerWait&) = delete;

 private:
  std::string note_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// An object of the component, created by ProgID, reached through IDispatch.
class Component {
 public:
  explicit Component(const char16_t* progId) {
    if (FAILED(system_.Status())) {
      status_ = system_.Status();
      return;
    }
    const Wide name(progId, progId + std::char_traits<char16_t>::length(progId));
    status_ = platform::CreateObject(name.c_str(), IID_IDispatch, object_.put());
    if (FAILED(status_)) {
      const bool unknown = status_ == CO_E_CLASSSTRING || status_ == REGDB_E_CLASSNOTREG;
      Error("cannot create " + ToUtf8(name.data(), name.size()) + ": " + StatusText(status_) +
            StoreNote(status_) +
            (unknown ? "; register the module first (tessarine register PATH-TO-MODULE)" : ""));
    }
  }
  // The exit code for an object that could not be created.
  int Failure() const { return platform::IsComponentUnavailable(status_) ? kUnavailable : kWorkFailed; }
  bool Ready() const { return SUCCEEDED(status_) && object_.get() != nullptr; }

  // Calls a method; reports a failed call and answers false.
  bool Call(const char16_t* name, std::vector<Variant*> arguments, Variant& result) {
    std::string error;
    if (FAILED(LateBound(object_.get()).Call(name, std::move(arguments), result, error))) {
      Error(error);
      return false;
    }
    return true;
  }

  // The component's text for the error its last call saved.
  std::string LastErrorText() {
    Variant text;
    if (!Call(u"GetErrorString", {}, text) || text.value().vt != VT_BSTR) return "(no error text)";
    std::string message = ToUtf8(text.value().bstrVal);
    return message.empty() ? "(no error text)" : message;
  }
  // The same, or empty where it is the text of code 0: a call that failed although no system
  // call did (a spooler without printers, no memory for a job's bytes) saves that code, and "the
  // operation completed successfully" is no reason worth showing.
  std::string FailureReason() {
    const std::string text = LastErrorText();
    return text == SystemMessage(ERROR_SUCCESS) ? std::string() : text;
  }

 private:
  platform::ObjectSystemScope system_;
  Reference<IDispatch> object_;
  HRESULT status_ = E_FAIL;
};

// The most bytes that one call can carry: the hexadecimal text has two characters a byte and an
// automation string at most 2^31 - 1 characters.
constexpr std::size_t kMostHexBytes = 0x3FFFFFFF;
constexpr std::size_t kMostTextBytes = 0x7FFFFFFF;

// What an empty input means to a command.
enum class Empty { Allowed, NothingToSend };

// How the messages name the input at `index`: its path, or standard input (none given, or '-').
std::string InputName(const Arguments& arguments, std::size_t index) {
  return index < arguments.size() && arguments[index] != "-" ? arguments[index] : "standard input";
}

// The input named at `index` (standard input without one), whole. False, with the reason
// reported, when it cannot be read, or is empty where an empty text would send nothing.
bool ReadInput(const Arguments& arguments, std::size_t index, std::size_t mostBytes, Empty empty,
               std::string& bytes) {
  const std::string path = index < arguments.size() ? arguments[index] : "-";
  const std::string what = InputName(arguments, index);
  // A command waiting for what is typed would otherwise look as if it hung.
  if (path == "-") {
    if (const char* keys = platform::TerminalEndOfInputKeys())
      Note("reading " + what + " from the terminal; end it with " + keys);
  }
  std::string problem;
  if (!platform::ReadWholeFile(path, mostBytes, bytes, problem)) {
    Error("cannot read " + what + ": " + problem);
    return false;
  }
  if (bytes.empty() && empty == Empty::NothingToSend) {
    Error(what + " is empty: nothing was sent");
    return false;
  }
  return true;
}

// The input read by `ReadInput` as a text: without the byte order mark that some editors write
// first, which marks the encoding and is no character of the text (it would go out as a 0).
// False, after saying where, when it is not UTF-8: its undecodable bytes would reach the
// component as characters that have no byte, and go out as zeros.
bool DropMarkAndCheckUtf8(const Arguments& arguments, std::size_t index, std::string& text,
                          const char* outcome) {
  const std::size_t mark = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  text.erase(0, mark);
  const std::size_t bad = core::FirstInvalidUtf8(text);
  if (bad == std::string::npos) return true;
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned char>(text[bad]));
  Error(InputName(arguments, index) + " is not UTF-8 text (byte " + std::to_string(mark + bad + 1) + " is " +
        value + "): " + outcome);
  return false;
}

// Says on standard error how many characters of the text have no Windows-1252 byte and so
// went out as 0 (a character beyond U+FFFF as two), and where the first of them is: the bytes
// then differ from the text that was written, which nothing else would show.
void NoteCharactersWithoutByte(const std::string& what, const OLECHAR* text, std::size_t length,
                               const char* outcome) {
  std::size_t count = 0, line = 1;
  std::uint32_t first = 0;
  std::size_t firstLine = 0;
  bool beyond = false;  // a character beyond U+FFFF, two code units, went out twice
  for (std::size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<std::uint16_t>(text[i]);
    if (unit == '\n') ++line;
    if (unit == 0 || core::Cp1252ByteFromChar(unit) != 0) continue;
    std::uint32_t character = unit;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
      const auto low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        character = 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
        beyond = true;
        ++i;
      }
    }
    if (count++ == 0) {
      first = character;
      firstLine = line;
    }
  }
  if (count == 0) return;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(first));
  const bool one = count == 1;
  Note(std::to_string(count) + (one ? " character of " : " characters of ") + what +
       (one ? " has" : " have") + " no Windows-1252 byte and " + (one ? "was " : "were ") + outcome +
       (beyond ? (one ? " twice, being beyond U+FFFF" : " (those beyond U+FFFF twice)") : "") +
       (one ? "; it is " : "; the first is ") + code + " in line " + std::to_string(firstLine));
}

// The hexadecimal text of the bytes, written straight into an automation string (null when
// memory is short; the call then fails as the component would).
void HexTextOf(const std::string& bytes, Variant& text) {
  static constexpr OLECHAR kDigits[] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  VARIANT* value = text.get();
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size() * 2));
  if (value->bstrVal == nullptr) return;
  OLECHAR* out = value->bstrVal;
  for (unsigned char b : bytes) {
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 0xF];
  }
}

// Sends the text, which stands for `byteCount` bytes, to the printer as one job.
int Send(Component& printers, const char16_t* method, const std::string& printer, Variant& text,
         std::size_t byteCount) {
  if (text.value().bstrVal == nullptr) {
    Error("not enough memory for the text of " + std::to_string(byteCount) + " bytes: nothing was sent");
    return kWorkFailed;
  }
  Variant name(FromUtf8(printer)), success;
  {
    const SchedulerWait wait;
    if (!printers.Call(method, {&name, &text}, success)) return kWorkFailed;
  }
  if (success.value().vt != VT_I4 || success.value().lVal != 1) {
    const std::string reason = printers.FailureReason();
    Error("printing to " + printer + " failed" +
          (reason.empty() ? ", with no reason from the system (memory for the job's bytes may have run short)"
                          : ": " + reason + SchedulerNote(reason)));
    return kWorkFailed;
  }
  // The job is the spooler's now; a stopped or holding queue keeps it, so it may not have printed yet.
  Out("sent " + std::to_string(byteCount) + (byteCount == 1 ? " byte" : " bytes") + " to " + printer +
      " as one job\n");
  return kDone;
}

}  // namespace

int OutputWritten() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return kDone;
  // The reason is known when this flush failed; an earlier write that failed left only the
  // stream's error mark, and errno may tell of something else by now.
  const std::string reason = !flushed && errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
  Error("cannot write standard output" + reason);
  return kWorkFailed;
}

int Usage(const std::string& problem) {
  Error(problem + " (see tessarine --help)");
  return kUsage;
}

int ListPrinters(const Arguments& arguments) {
  bool raw = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--raw")
      raw = true;
    else
      return Usage("list takes only --raw");
  }
  // No printers is answered with 1, as grep answers finding nothing, and the component's reason
  // (a scheduler that cannot be reached, say) goes to standard error.
  Component printers(u"Tessarine.Printers");
  if (!printers.Ready()) return printers.Failure();
  Variant flag(LONG{1}), list;
  {
    const SchedulerWait wait;
    if (!printers.Call(u"GetList", {&flag}, list)) return kWorkFailed;
  }
  const std::string text = list.value().vt == VT_BSTR ? ToUtf8(list.value().bstrVal) : std::string();
  if (text.empty()) {
    const std::string reason = printers.FailureReason();
    Error(reason.empty() ? std::string("no printers") : "no printers (" + reason + ")" + SchedulerNote(reason));
    return kWorkFailed;
  }
  if (raw) {
    Out(text);
    return OutputWritten();
  }
  // Each name ends in a line feed; the default printer's in a carriage return and a line feed.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    const bool isDefault = !name.empty() && name.back() == '\r';
    if (isDefault) name.pop_back();
    Out((isDefault ? "* " : "  ") + name + "\n");
    start = end + 1;
  }
  return OutputWritten();
}

int PrintHex(const Arguments& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) return Usage("print takes a printer and an optional file");
  // The component comes first: input typed at a terminal, or a pipe's, is not read only to be lost.
  Component printers(u"Tessarine.Printers");
  if (!printers.Ready()) return printers.Failure();
  std::string bytes;
  if (!ReadInput(arguments, 2, kMostHexBytes, Empty::NothingToSend, bytes)) return kWorkFailed;
  // Only the text and the component's own buffer of bytes are held while the job runs.
  const std::size_t count = bytes.size();
  Variant text;
  HexTextOf(bytes, text);
  std::string().swap(bytes);
  return Send(printers, u"SendHexEncodedDataToPrinter", arguments[1], text, count);
}

int PrintText(const Arguments& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3)
    return Usage("print-text takes a printer and an optional file");
  Component printers(u"Tessarine.Printers");
  if (!printers.Ready()) return printers.Failure();
  std::string utf8;
  if (!ReadInput(arguments, 2, kMostTextBytes, Empty::NothingToSend, utf8)) return kWorkFailed;
  if (!DropMarkAndCheckUtf8(arguments, 2, utf8, "nothing was sent; print sends a file's bytes as they are"))
    return kWorkFailed;
  if (utf8.empty()) {  // a byte order mark alone
    Error(InputName(arguments, 2) + " is empty: nothing was sent");
    return kWorkFailed;
  }
  Variant text(FromUtf8(utf8));
  std::string().swap(utf8);
  // Each character of the text becomes one byte.
  const std::size_t count = text.value().bstrVal != nullptr ? SysStringLen(text.value().bstrVal) : 0;
  const int sent = Send(printers, u"SendTextStreamSourcedDataToPrinter", arguments[1], text, count);
  if (sent == kDone) NoteCharactersWithoutByte(InputName(arguments, 2), text.value().bstrVal, count, "sent as 0");
  return sent;
}

int ConvertToHex(const Arguments& arguments) {
  if (arguments.size() > 2) return Usage("hex takes one optional file");
  Component printers(u"Tessarine.Printers");
  if (!printers.Ready()) return printers.Failure();
  std::string text;
  // The hexadecimal text that comes back has two characters for each one read.
  if (!ReadInput(arguments, 1, kMostTextBytes / 2, Empty::Allowed, text)) return kWorkFailed;
  if (!DropMarkAndCheckUtf8(arguments, 1, text, "nothing was converted")) return kWorkFailed;
  Variant data(FromUtf8(text)), hex;
  if (!printers.Call(u"ConvertTextStreamSourcedDataToHexEncodedData", {&data}, hex)) return kWorkFailed;
  // The component answers a text that it had no memory to convert with an empty one: that is
  // no result to write.
  const bool converted = hex.value().vt == VT_BSTR &&
                         (text.empty() || SysStringLen(hex.value().bstrVal) != 0);
  if (!converted) {
    Error("not enough memory to convert " + InputName(arguments, 1) + ": nothing was converted");
    return kWorkFailed;
  }
  Out(ToUtf8(hex.value().bstrVal) + "\n");
  const int written = OutputWritten();
  if (written == kDone && data.value().bstrVal != nullptr)
    NoteCharactersWithoutByte(InputName(arguments, 1), data.value().bstrVal, SysStringLen(data.value().bstrVal),
                              "converted to 00");
  return written;
}

int CheckLogon(const Arguments& arguments) {
  bool fromStandardInput = false;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--password-stdin")
      fromStandardInput = true;
    else if (arguments[i].rfind("--", 0) == 0)
      return Usage("unknown option " + arguments[i]);
    else
      names.push_back(arguments[i]);
  }
  if (names.empty() || names.size() > 2) return Usage("logon takes a user name and an optional domain");
  Component security(u"Tessarine.Security");
  if (!security.Ready()) return security.Failure();
  std::string password;
  if (!platform::ReadSecretLine("Password: ", fromStandardInput, password)) {
    Error("no password given");
    return kWorkFailed;
  }
  // Bytes that are not UTF-8 (a password typed in a Latin-1 terminal, say) would reach the logon
  // as other characters: it would check a password that was not given, say that it is wrong, and
  // count a failed attempt against the account.
  if (core::FirstInvalidUtf8(password) != std::string::npos) {
    platform::EraseSecret(password);
    Error("the password is not UTF-8 text: no logon was tried");
    return kWorkFailed;
  }
  Variant user(FromUtf8(names[0])), domain(FromUtf8(names.size() > 1 ? names[1] : std::string(".")));
  Variant passwordArgument;
  passwordArgument.get()->vt = VT_BSTR;
  passwordArgument.get()->bstrVal = SecretString(password);
  // A null string would stand for an empty password: the logon would be tried without the one given.
  if (passwordArgument.value().bstrVal == nullptr) throw std::bad_alloc();
  // The argument's copy of the password is wiped before it is freed.
  struct Wipe {
    Variant& v;
    ~Wipe() {
      if (v.value().vt == VT_BSTR && v.value().bstrVal != nullptr)
        platform::WipeSecret(v.get()->bstrVal, SysStringByteLen(v.value().bstrVal));
    }
  } wipe{passwordArgument};
  Variant success;
  if (!security.Call(u"Logon", {&user, &domain, &passwordArgument}, success)) return kWorkFailed;
  if (success.value().vt != VT_I4 || success.value().lVal != 1) {
    Error("logon of " + names[0] + " failed: " + security.LastErrorText());
    return kWorkFailed;
  }
  Variant loggedOff;
  security.Call(u"Logoff", {}, loggedOff);
  Out("logon of " + names[0] + " succeeded\n");
  return kDone;
}

int RegisterModule(const Arguments& arguments, bool registering) {
  if (arguments.size() != 2) return Usage(arguments[0] + " takes the module's path");
  // The registry holds the path as text: a path that is not UTF-8 would reach the loader with
  // other characters, and a module that is there would be reported missing.
  if (const std::size_t bad = core::FirstInvalidUtf8(arguments[1]); bad != std::string::npos) {
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned char>(arguments[1][bad]));
    Error(std::string(registering ? "registering " : "unregistering ") + arguments[1] +
          " failed: its path is not UTF-8 text (byte " + std::to_string(bad + 1) + " is " + value +
          "), which the registry cannot hold; rename the file or its folder");
    return kWorkFailed;
  }
  platform::ObjectSystemScope system;
  const Wide path = FromUtf8(arguments[1]);
  const HRESULT hr = platform::CallModuleRegistration(path.c_str(), registering);
  if (FAILED(hr)) {
    // Removing a type library that is not registered fails so; Wine's answers E_INVALIDARG.
    const bool maybeNotRegistered = !registering && (hr == TYPE_E_REGISTRYACCESS || hr == E_INVALIDARG);
    Error(std::string(registering ? "registering " : "unregistering ") + arguments[1] + " failed: " +
          StatusText(hr, arguments[1]) + StoreNote(hr) + (maybeNotRegistered ? "; is the module registered?" : ""));
    // A module that is missing, of another format or without the entry point cannot be loaded.
    return platform::IsComponentUnavailable(hr) ? kUnavailable : kWorkFailed;
  }
  Out(std::string(registering ? "registered " : "unregistered ") + arguments[1] + "\n");
  return kDone;
}

}  // namespace tessarine::tool
