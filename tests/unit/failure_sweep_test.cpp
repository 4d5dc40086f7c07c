// Every failure point: each method of both classes and each entry point runs once to count its
// platform calls and allocations, then once more for each of them with that one call failing.
// Every run must give the result that the failure handling promises for the call that failed
// (the tables below), release every string, block, buffer, handle and token it took (and every
// type library, type information and description), close no handle twice and leave the module
// lock count as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "automation/type_info_cache.h"
#include "dispatch_fixture.h"
#include "double/locks_double.h"
#include "double/logon_double.h"
#include "double/recording_forms.h"
#include "module/entry_points.h"
#include "module/module_state.h"
#include "objects/printers.h"
#include "objects/security.h"
#include "platform/automation.h"
#include "registration_fixture.h"
#include "module/registration.h"

namespace tessarine::testing {
namespace {

// What a call gave back: its status, its success flag (-1 when it has none), its out string
// ("<unwritten>", "<null>" or the text), the code the object saved and, for a late-bound
// call, the argument it named as wrong.
struct Outcome {
  HRESULT hr = S_OK;
  LONG flag = -1;
  std::string out = "<unwritten>";
  DWORD saved = 0;
  UINT argErr = ~0u;
};

constexpr HRESULT kNotRegistered = static_cast<HRESULT>(0x8002801D);  // TYPE_E_LIBNOTREGISTERED
constexpr HRESULT kCannotLoad = static_cast<HRESULT>(0x80029C4A);     // TYPE_E_CANTLOADLIBRARY
constexpr HRESULT kNoElement = static_cast<HRESULT>(0x8002802B);      // TYPE_E_ELEMENTNOTFOUND
constexpr DWORD kNoModuleFile = 126;                                  // ERROR_MOD_NOT_FOUND

// The result the failure of one call must give.
enum class Expect {
  Same,           // the failure is forgiven: the same result as without it
  Unsuccessful,   // S_OK, success flag 0 (or an empty list), a code saved
  NoMemory,       // E_OUTOFMEMORY, the out value not written, the saved code unchanged
  NoText,         // S_OK and a null message text
  EmptyText,      // S_OK and an empty string
  NoDefault,      // S_OK, the same names, none marked as the default
  OneNameEmpty,   // S_OK and the same list with one name empty, its terminator kept
  NoTypeInfo,     // S_OK and a count of 0
  NotRegistered,  // the registered library's load error, nothing handed out
  CannotLoad,     // the module file's library cannot be loaded, nothing handed out
  NoElement,      // the library lacks the type information: its lookup's error, nothing handed out
  NoModuleFile,   // the module's file name cannot be had: the status of its error code
  TypeMismatch,   // DISP_E_TYPEMISMATCH naming the argument that was converted, no result
};

const char* Describe(Expect e) {
  switch (e) {
    case Expect::Same: return "as without the failure";
    case Expect::Unsuccessful: return "unsuccessful";
    case Expect::NoMemory: return "E_OUTOFMEMORY";
    case Expect::NoText: return "null text";
    case Expect::EmptyText: return "empty text";
    case Expect::NoDefault: return "no default printer";
    case Expect::OneNameEmpty: return "the list with one name empty";
    case Expect::NoTypeInfo: return "no type information counted";
    case Expect::NotRegistered: return "TYPE_E_LIBNOTREGISTERED";
    case Expect::CannotLoad: return "TYPE_E_CANTLOADLIBRARY";
    case Expect::NoElement: return "TYPE_E_ELEMENTNOTFOUND";
    case Expect::NoModuleFile: return "the module file's error";
    case Expect::TypeMismatch: return "DISP_E_TYPEMISMATCH";
  }
  return "?";
}

using Table = std::map<std::string, Expect>;

CPrinters* NewPrinters();  // a new object, as its class object makes it

std::size_t totalFailurePoints = 0;

// Over the doubles of dispatch too: the module's own file and type library, the registry
// store behind them, and the loads of both recorded and able to fail.
class FailureSweep : public DispatchFixture {
 protected:
  FailureSweep() {
    platform::Services s;
    s.locks = &locks;
    s.typeLibraries = &libraries;
    s.moduleImage = &image;
    use_.emplace(s);
  }
  void SetUp() override {
    DispatchFixture::SetUp();
    if (HasFatalFailure()) return;
    spooler.printers = {{u"Alpha", 0, false}, {u"Beta", PRINTER_ATTRIBUTE_DEFAULT, false}};
    profile.SetDevice(u"Beta,winspool,Ne00:");
    messages.SetMessage(1801, "The printer name is invalid.\r\n");
    messages.SetMessage(1326, "The user name or password is incorrect.\r\n");
    messages.SetMessage(4242, "Something earlier on this thread.\r\n");
    logon.AddAccount("alice", "secret");
  }
  void TearDown() override {
    log.Reset();
    DispatchFixture::TearDown();
  }

  // Runs `call` once to count, then once per failure point. `prepare` runs before each run,
  // outside the counted calls (it makes the object and brings it into the state the call needs);
  // `finish` releases it afterwards. A warm-up run first takes the one-time choices (the
  // conversion code page), so every counted run makes the same calls.
  void Sweep(const char* what, const std::function<void()>& prepare, const std::function<Outcome()>& call,
             const std::function<void()>& finish, const Table& table) {
    long strings = 0, blocks = 0, typeObjects = 0;
    LONG locksBefore = 0;
    const auto run = [&](std::optional<std::size_t> failing) {
      prepare();
      messages.SetLastError(4242);
      log.Reset();
      if (failing) log.FailAtIndex(*failing);
      Outcome outcome = call();
      const std::vector<std::string> names = log.Names();
      const std::size_t failures = log.FailuresInjected();
      finish();
      EXPECT_EQ(automation.LiveStrings(), strings) << what << ": a string was not freed";
      EXPECT_EQ(memory.LiveBlocks(), blocks) << what << ": a block was not freed";
      EXPECT_EQ(messages.LiveBuffers(), 0) << what << ": a message buffer was not freed";
      // A close that the spooler refuses leaves its handle open there; any other is ours.
      const bool closeRefused = failing && names.at(*failing) == "ClosePrinter";
      EXPECT_EQ(spooler.openHandles, closeRefused ? 1 : 0) << what << ": a printer handle was left open";
      spooler.openHandles = 0;
      EXPECT_EQ(logon.OpenTokens(), 0) << what << ": a token was left open";
      EXPECT_EQ(logon.DoubleCloses(), 0) << what << ": a token was closed twice";
      EXPECT_EQ(logon.InvalidCloses(), 0) << what;
      EXPECT_EQ(module::LockCount(), locksBefore) << what << ": the module lock count changed";
      EXPECT_EQ(libraries.LiveObjects(), typeObjects) << what << ": a type library or type information kept";
      EXPECT_EQ(libraries.LiveDescriptions(), 0) << what << ": attributes or a description not given back";
      return std::make_tuple(outcome, names, failures);
    };
    // The warm-up also makes what lives until the module ends (a cached class object).
    prepare();
    call();
    finish();
    strings = automation.LiveStrings();
    blocks = memory.LiveBlocks();
    typeObjects = libraries.LiveObjects();
    locksBefore = module::LockCount();
    const auto [baseline, names, none] = run(std::nullopt);
    ASSERT_EQ(none, 0u);
    // An empty table says that the call reaches no platform service: nothing can fail in it.
    if (table.empty()) {
      EXPECT_EQ(names.size(), 0u) << what << " makes a platform call";
    } else {
      ASSERT_GT(names.size(), 0u) << what;
    }
    if (std::getenv("TESSARINE_SWEEP_NAMES") != nullptr) {
      for (const std::string& n : names) std::printf("  %s: %s\n", what, n.c_str());
    }
    std::map<std::string, int> seen;
    for (std::size_t index = 0; index < names.size(); ++index) {
      // "Name#2" in the table is the second call of that name; "Name" any of them.
      const std::string name = names[index] + "#" + std::to_string(++seen[names[index]]);
      auto entry = table.find(name);
      if (entry == table.end()) entry = table.find(names[index]);
      ASSERT_NE(entry, table.end()) << what << ": no expected outcome for a failing " << name;
      const auto [got, calls, failures] = run(index);
      ASSERT_EQ(failures, 1u) << what << " #" << index << " " << name;
      SCOPED_TRACE(std::string(what) + ": call #" + std::to_string(index) + " " + name + " fails, expected " +
                   Describe(entry->second));
      Check(entry->second, baseline, got);
      ++totalFailurePoints;
    }
  }

  static void Check(Expect expect, const Outcome& baseline, const Outcome& got) {
    switch (expect) {
      case Expect::Same:
        EXPECT_EQ(got.hr, baseline.hr);
        EXPECT_EQ(got.flag, baseline.flag);
        EXPECT_EQ(got.out, baseline.out);
        break;
      case Expect::Unsuccessful:
        EXPECT_EQ(got.hr, S_OK);
        if (baseline.flag != -1) {
          EXPECT_EQ(got.flag, 0);
        }
        if (baseline.out != "<unwritten>") {
          EXPECT_EQ(got.out, "");
        }
        EXPECT_NE(got.saved, 0u);
        break;
      case Expect::NoMemory:
        EXPECT_EQ(got.hr, E_OUTOFMEMORY);
        EXPECT_EQ(got.out, "<unwritten>");
        EXPECT_EQ(got.saved, 0u) << "the saved code must stay as it was";
        break;
      case Expect::NoText:
        EXPECT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.out, "<null>");
        break;
      case Expect::EmptyText:
        EXPECT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.out, "");
        break;
      case Expect::OneNameEmpty: {
        EXPECT_EQ(got.hr, S_OK);
        bool found = false;
        for (std::size_t start = 0; start < baseline.out.size() && !found;) {
          const std::size_t end = baseline.out.find_first_of("\r\n", start);
          if (end == std::string::npos) break;
          found = end > start && baseline.out.substr(0, start) + baseline.out.substr(end) == got.out;
          start = baseline.out.find('\n', end) + 1;
        }
        EXPECT_TRUE(found) << "got \"" << got.out << "\" from \"" << baseline.out << "\"";
        break;
      }
      case Expect::NoTypeInfo:
        EXPECT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.flag, 0);
        break;
      case Expect::NotRegistered:
      case Expect::CannotLoad:
      case Expect::NoElement:
      case Expect::NoModuleFile:
        EXPECT_EQ(got.hr, expect == Expect::NotRegistered ? kNotRegistered
                          : expect == Expect::CannotLoad  ? kCannotLoad
                          : expect == Expect::NoElement   ? kNoElement
                                                          : HRESULT_FROM_WIN32(kNoModuleFile));
        EXPECT_EQ(got.out, "<unwritten>") << "a failed load hands out nothing";
        break;
      case Expect::TypeMismatch:
        EXPECT_EQ(got.hr, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(got.argErr, 1u) << "the domain, the one argument converted";
        EXPECT_EQ(got.out, "<unwritten>") << "no result";
        break;
      case Expect::NoDefault: {
        std::string plain = baseline.out;
        for (std::size_t at; (at = plain.find("\r\n")) != std::string::npos;) plain.replace(at, 2, "\n");
        EXPECT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.out, plain);
        break;
      }
    }
  }

  // Sweeps one of the two sending methods with this printer name and data.
  using SendMethod = decltype(&CPrinters::SendHexEncodedDataToPrinter);
  void SweepSend(const char* what, SendMethod send, const char16_t* printerName, const char16_t* text,
                 const Table& table) {
    CPrinters* object = nullptr;
    platform::UniqueBstr printer, data;
    Sweep(
        what,
        [&] {
          object = NewPrinters();
          printer = Text(printerName);
          data = Text(text);
        },
        [&] {
          Outcome o;
          o.hr = (object->*send)(printer.get(), data.get(), &o.flag);
          o.saved = object->lastError();
          return o;
        },
        [&] {
          object->Release();
          printer.reset();
          data.reset();
        },
        table);
  }

  static std::string Out(BSTR text) {
    if (text == nullptr) return "<null>";
    std::u16string units;
    for (UINT i = 0; i < platform::automation().SysStringLen(text); ++i) units += static_cast<char16_t>(text[i]);
    std::string out;
    for (char16_t u : units) out += u < 0x80 ? static_cast<char>(u) : '?';
    return out;
  }
  // GetErrorString of either class: its status and text; the saved code stays as it was.
  template <typename Object>
  static Outcome ErrorStringOf(Object* object, DWORD before) {
    Outcome o;
    BSTR text = reinterpret_cast<BSTR>(&o);  // a value no call hands out: nothing was written
    o.hr = object->GetErrorString(&text);
    if (text != reinterpret_cast<BSTR>(&o)) {
      o.out = Out(text);
      platform::automation().SysFreeString(text);
    }
    EXPECT_EQ(object->lastError(), before) << "GetErrorString never changes the saved code";
    return o;
  }
  static platform::UniqueBstr Text(const char16_t* text) {
    std::basic_string<OLECHAR> units;
    for (const char16_t* p = text; *p; ++p) units += static_cast<OLECHAR>(*p);
    return platform::UniqueBstr(platform::automation().SysAllocStringLen(units.data(), static_cast<UINT>(units.size())));
  }

  LocksDouble locks{log};
  RecordingTypeLibraries libraries{log};
  RecordingModuleImage image{log};

 private:
  std::optional<platform::ScopedServices> use_;
};

CPrinters* NewPrinters() {
  void* p = nullptr;
  EXPECT_EQ(CPrinters::Create(nullptr, IID_IPrinters, &p), S_OK);
  return static_cast<CPrinters*>(static_cast<IPrinters*>(p));
}
CSecurity* NewSecurity() {
  void* p = nullptr;
  EXPECT_EQ(CSecurity::Create(nullptr, IID_ISecurity, &p), S_OK);
  return static_cast<CSecurity*>(static_cast<ISecurity*>(p));
}

// The spooler's calls: a failing one ends the job unsuccessfully; a failing close or clean-up
// step is forgiven only where the job's bytes were already accepted.
const Table kSendTable = {
    {"Allocate", Expect::Unsuccessful},     // no byte buffer: as an empty text
    {"Free", Expect::Same},
    {"OpenPrinterW", Expect::Unsuccessful},
    {"StartDocPrinterW", Expect::Unsuccessful},
    {"StartPagePrinter", Expect::Unsuccessful},
    {"WritePrinter", Expect::Unsuccessful},
    {"EndPagePrinter", Expect::Unsuccessful},
    {"EndDocPrinter", Expect::Unsuccessful},
    {"ClosePrinter#1", Expect::Same},  // after a whole job the close is not examined
    {"ClosePrinter", Expect::Unsuccessful},
};

// The narrow family opens the printer by its name in the conversion code page.
Table NarrowSendTable() {
  Table table = kSendTable;
  table.erase("OpenPrinterW");
  table["OpenPrinterA"] = Expect::Unsuccessful;
  table["GetThreadLocale"] = Expect::Same;
  table["GetLocaleInfoA"] = Expect::Same;
  table["GetACP"] = Expect::Same;
  table["WideCharToMultiByte"] = Expect::Unsuccessful;  // an empty name opens no printer
  return table;
}

// The list with the default marked, and without marking.
TEST_F(FailureSweep, GetList) {
  CPrinters* object = nullptr;
  const Table table = {
      {"EnumPrintersW#1", Expect::Same},          // the sizing call's own failure is not examined
      {"EnumPrintersW#2", Expect::Unsuccessful},  // an empty list, the spooler's code saved
      {"Allocate", Expect::Unsuccessful},  // no block: the filling call fails, the list is empty
      {"Free", Expect::Same},
      {"GetProfileStringW", Expect::NoDefault},  // no device entry: the wide form has no default
      {"MultiByteToWideChar", Expect::Same},     // a terminator keeps its plain characters
      {"SysAllocString", Expect::NoMemory},
      {"SysAllocStringLen", Expect::NoMemory},
      {"VarBstrCat", Expect::NoMemory},
      {"SysFreeString", Expect::Same},
  };
  for (LONG mark : {1, 0}) {
    Sweep(mark ? "GetList" : "GetList (unmarked)", [&] { object = NewPrinters(); },
          [&] {
            Outcome o;
            BSTR list = reinterpret_cast<BSTR>(&o);  // a mark: written or not
            o.hr = object->GetList(mark, &list);
            if (list != reinterpret_cast<BSTR>(&o)) o.out = Out(list);
            if (list != reinterpret_cast<BSTR>(&o)) platform::automation().SysFreeString(list);
            o.saved = object->lastError();
            return o;
          },
          [&] { object->Release(); }, table);
  }
}

TEST_F(FailureSweep, SendHexEncodedDataToPrinter) {
  SweepSend("SendHexEncodedDataToPrinter", &CPrinters::SendHexEncodedDataToPrinter, u"Alpha",
            u"48656C6C6F0D0A", kSendTable);
}

// TextStream strings: plain ASCII, characters of the table beyond Latin-1, and characters that
// the table does not hold (each a zero byte).
struct TextCase {
  const char* name;
  const char16_t* text;
};
constexpr TextCase kTexts[] = {
    {"ASCII", u"Hello\r\n"},
    {"Windows-1252", u"Caf\u00e9 \u20ac5\r\n"},
    {"outside the table", u"\u4e2d\u6587 \u0394\u0153"},
};

TEST_F(FailureSweep, SendTextStreamSourcedDataToPrinter) {
  for (bool narrow : {false, true}) {
    if (narrow) UseNarrowFamily();
    for (const TextCase& t : kTexts) {
      const std::string what =
          std::string("SendTextStreamSourcedDataToPrinter (") + t.name + (narrow ? ", narrow)" : ")");
      SweepSend(what.c_str(), &CPrinters::SendTextStreamSourcedDataToPrinter, u"Beta", t.text,
                narrow ? NarrowSendTable() : kSendTable);
    }
  }
}

TEST_F(FailureSweep, ConvertTextStreamSourcedDataToHexEncodedData) {
  CPrinters* object = nullptr;
  const Table table = {
      {"Allocate", Expect::EmptyText},  // no working buffer: an empty string with S_OK
      {"Free", Expect::Same},
      {"SysAllocString", Expect::NoMemory},
      {"SysAllocStringLen", Expect::NoMemory},
      {"SysFreeString", Expect::Same},
  };
  std::vector<TextCase> texts(std::begin(kTexts), std::end(kTexts));
  texts.push_back({"empty", u""});
  platform::UniqueBstr data;
  for (const TextCase& t : texts) {
    Sweep((std::string("ConvertTextStreamSourcedDataToHexEncodedData (") + t.name + ")").c_str(),
          [&] {
            object = NewPrinters();
            data = Text(t.text);
          },
          [&] {
            Outcome o;
            BSTR hex = reinterpret_cast<BSTR>(&o);
            o.hr = object->ConvertTextStreamSourcedDataToHexEncodedData(data.get(), &hex);
            if (hex != reinterpret_cast<BSTR>(&o)) {
              o.out = Out(hex);
              platform::automation().SysFreeString(hex);
            }
            o.saved = object->lastError();
            return o;
          },
          [&] {
            object->Release();
            data.reset();
          },
          table);
  }
}

// The narrow family (the Windows 98 line): narrow spooler calls, names converted with the
// conversion code page.
TEST_F(FailureSweep, GetListNarrowFamily) {
  UseNarrowFamily();
  CPrinters* object = nullptr;
  const Table table = {
      {"EnumPrintersA#1", Expect::Same},          // the sizing call's own failure is not examined
      {"EnumPrintersA#2", Expect::Unsuccessful},  // an empty list
      {"Allocate#1", Expect::Unsuccessful},
      {"Allocate#2", Expect::NoMemory},  // no room for the list's text
      {"Free", Expect::Same},
      {"GetThreadLocale", Expect::Same},
      {"GetLocaleInfoA", Expect::Same},
      {"GetACP", Expect::Same},
      {"MultiByteToWideChar#1", Expect::Same},    // the terminators keep their plain characters
      {"MultiByteToWideChar#2", Expect::Same},
      {"MultiByteToWideChar", Expect::OneNameEmpty},  // a name that cannot be converted
      {"SysAllocString", Expect::NoMemory},
      {"SysAllocStringLen", Expect::NoMemory},
      {"VarBstrCat", Expect::NoMemory},
      {"SysFreeString", Expect::Same},
  };
  for (LONG mark : {1, 0}) {
    Sweep(mark ? "GetList (narrow)" : "GetList (narrow, unmarked)", [&] { object = NewPrinters(); },
          [&] {
            Outcome o;
            BSTR list = reinterpret_cast<BSTR>(&o);
            o.hr = object->GetList(mark, &list);
            if (list != reinterpret_cast<BSTR>(&o)) {
              o.out = Out(list);
              platform::automation().SysFreeString(list);
            }
            o.saved = object->lastError();
            return o;
          },
          [&] { object->Release(); }, table);
  }
}

TEST_F(FailureSweep, SendHexEncodedDataToPrinterNarrowFamily) {
  UseNarrowFamily();
  SweepSend("SendHexEncodedDataToPrinter (narrow)", &CPrinters::SendHexEncodedDataToPrinter, u"Alpha",
            u"48656C6C6F0D0A", NarrowSendTable());
}

// GetErrorString of both classes: the system's text for the saved code.
const Table kErrorTextTable = {
    {"FormatMessageW", Expect::NoText},
    {"FormatMessageA", Expect::NoText},
    {"LocalFree", Expect::Same},
    {"GetThreadLocale", Expect::Same},  // the narrow form's conversion code page
    {"GetLocaleInfoA", Expect::Same},
    {"GetACP", Expect::Same},
    {"SysAllocString", Expect::NoMemory},
    {"SysAllocStringLen", Expect::NoMemory},
    {"SysFreeString", Expect::Same},
    // The narrow form: no size (or no text) from the conversion counts as no memory.
    {"MultiByteToWideChar", Expect::NoMemory},
    {"Allocate", Expect::NoMemory},
    {"Free", Expect::Same},
};

TEST_F(FailureSweep, PrintersGetErrorString) {
  CPrinters* object = nullptr;
  DWORD before = 0;
  for (bool narrow : {false, true}) {
    if (narrow) UseNarrowFamily();
    Sweep(narrow ? "Printers GetErrorString (narrow)" : "Printers GetErrorString",
          [&] {
            object = NewPrinters();
            const platform::UniqueBstr printer = Text(u"Nowhere"), data = Text(u"4142");
            LONG success = -1;
            object->SendHexEncodedDataToPrinter(printer.get(), data.get(), &success);
            before = object->lastError();
          },
          [&] { return ErrorStringOf(object, before); },
          [&] { object->Release(); }, kErrorTextTable);
  }
}

TEST_F(FailureSweep, SecurityGetErrorString) {
  CSecurity* object = nullptr;
  DWORD before = 0;
  Sweep("Security GetErrorString",
        [&] {
          object = NewSecurity();
          const platform::UniqueBstr user = Text(u"alice"), password = Text(u"wrong");
          LONG success = -1;
          object->Logon(user.get(), nullptr, password.get(), &success);
          before = object->lastError();
        },
        [&] { return ErrorStringOf(object, before); },
        [&] { object->Release(); }, kErrorTextTable);
}

// A logon that succeeds, one that the service refuses, and one while the object holds the
// token of an earlier logon (which it closes first, the thread still acting as that user).
struct LogonCase {
  const char* what;
  const char16_t* password;
  bool tokenHeld;
};
constexpr LogonCase kLogons[] = {
    {"Logon", u"secret", false},
    {"Logon (wrong password)", u"wrong", false},
    {"Logon (a token held)", u"secret", true},
};

TEST_F(FailureSweep, Logon) {
  CSecurity* object = nullptr;
  const Table table = {
      {"LogonUserW", Expect::Unsuccessful},               // no token, the service's code saved
      {"ImpersonateLoggedOnUser", Expect::Unsuccessful},  // the token is kept until the logoff
      {"CloseHandle", Expect::Same},                      // a failed close is not examined
      {"RevertToSelf", Expect::Same},
  };
  platform::UniqueBstr user, password;
  for (const LogonCase& c : kLogons) {
    Sweep(c.what,
          [&] {
            object = NewSecurity();
            user = Text(u"alice");
            password = Text(c.password);
            if (c.tokenHeld) {
              const platform::UniqueBstr first = Text(u"secret");
              LONG success = 0;
              object->Logon(user.get(), nullptr, first.get(), &success);
              ASSERT_TRUE(object->holdsToken());
            }
          },
          [&] {
            Outcome o;
            const std::string identity = LogonDouble::CurrentIdentity();
            o.hr = object->Logon(user.get(), nullptr, password.get(), &o.flag);
            o.saved = object->lastError();
            if (o.flag == 0) {
              EXPECT_EQ(LogonDouble::CurrentIdentity(), identity) << "the thread's identity stays";
            }
            return o;
          },
          [&] {
            LONG success = 0;
            object->Logoff(&success);
            object->Release();
            user.reset();
            password.reset();
            // A failed revert leaves the thread acting as the user: set it back for the next run.
            logon.RevertToSelf();
          },
          table);
  }
}

TEST_F(FailureSweep, Logoff) {
  CSecurity* object = nullptr;
  const Table table = {
      {"RevertToSelf", Expect::Unsuccessful},  // the token is closed all the same
      {"CloseHandle", Expect::Same},
  };
  for (bool loggedOn : {true, false}) {
    Sweep(loggedOn ? "Logoff" : "Logoff (no logon)",
          [&] {
            object = NewSecurity();
            if (!loggedOn) return;
            const platform::UniqueBstr user = Text(u"alice"), password = Text(u"secret");
            LONG success = 0;
            ASSERT_EQ(object->Logon(user.get(), nullptr, password.get(), &success), S_OK);
            ASSERT_EQ(success, 1);
          },
          [&] {
            Outcome o;
            o.hr = object->Logoff(&o.flag);
            o.saved = object->lastError();
            EXPECT_FALSE(object->holdsToken()) << "the token is gone after any logoff";
            return o;
          },
          [&] {
            object->Release();
            // A failed revert leaves the thread acting as the user: set it back for the next run.
            logon.RevertToSelf();
          },
          table);
  }
}

// The entry points: a class object from a fresh module, and an object from it.
struct EntryTable {
  const CLSID* clsid;
  const char* name;
};
constexpr EntryTable kClasses[] = {{&CLSID_Printers, "Printers"}, {&CLSID_Security, "Security"}};

const Table kCreationTable = {
    {"Allocate", Expect::NoMemory},
    {"InitializeCriticalSection", Expect::NoMemory},
    {"Free", Expect::Same},
    {"DeleteCriticalSection", Expect::Same},
    {"EnterCriticalSection", Expect::Same},
    {"LeaveCriticalSection", Expect::Same},
};

TEST_F(FailureSweep, DllGetClassObject) {
  for (const EntryTable& c : kClasses) {
    IClassFactory* factory = nullptr;
    Sweep((std::string("DllGetClassObject ") + c.name).c_str(),
          [&] {
            module::Terminate();
            module::Start();
          },
          [&] {
            Outcome o;
            factory = nullptr;
            const LONG locked = module::LockCount();
            o.hr = module::GetClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
            if (SUCCEEDED(o.hr)) o.out = "factory";
            if (FAILED(o.hr)) {
              EXPECT_EQ(factory, nullptr) << "a failed creation hands out nothing";
              EXPECT_EQ(module::LockCount(), locked) << "a failed creation leaves the lock count";
              EXPECT_EQ(module::CanUnloadNow(), S_OK) << "nothing holds the module";
            }
            return o;
          },
          [&] {
            if (factory) factory->Release();
            factory = nullptr;
            module::Terminate();
            module::Start();
          },
          kCreationTable);
  }
}

TEST_F(FailureSweep, CreateInstance) {
  for (const EntryTable& c : kClasses) {
    IClassFactory* factory = nullptr;
    IUnknown* object = nullptr;
    Sweep((std::string("CreateInstance ") + c.name).c_str(),
          [&] {
            ASSERT_EQ(module::GetClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
          },
          [&] {
            Outcome o;
            object = nullptr;
            const LONG locked = module::LockCount();
            o.hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
            if (SUCCEEDED(o.hr)) o.out = "object";
            if (FAILED(o.hr)) {
              EXPECT_EQ(object, nullptr) << "a failed creation hands out nothing";
              EXPECT_EQ(module::LockCount(), locked) << "a failed creation leaves the lock count";
            }
            return o;
          },
          [&] {
            if (object) object->Release();
            object = nullptr;
            factory->Release();
          },
          kCreationTable);
  }
}

TEST_F(FailureSweep, LockServerAndDllCanUnloadNow) {
  IClassFactory* factory = nullptr;
  for (const EntryTable& c : kClasses) {
    Sweep((std::string("LockServer ") + c.name).c_str(),
          [&] {
            ASSERT_EQ(module::GetClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                      S_OK);
          },
          [&] {
            Outcome o;
            o.hr = factory->LockServer(TRUE);
            o.flag = module::CanUnloadNow() == S_FALSE ? 1 : 0;
            EXPECT_EQ(factory->LockServer(FALSE), S_OK);
            return o;
          },
          [&] { factory->Release(); }, {});
  }
  Sweep(
      "DllCanUnloadNow", [] {},
      [&] {
        Outcome o;
        o.hr = module::CanUnloadNow();
        return o;
      },
      [] {}, {});
}

// Late-bound calls. Those of Printers load the registered type library once per module
// lifetime, so each run starts from a fresh module.
class LateBoundSweep : public FailureSweep {
 protected:
  void SetUp() override {
    FailureSweep::SetUp();
    if (HasFatalFailure()) return;
    if (MayRegister()) Register();
    log.Reset();
  }

  // Sweeps one call on a new object of the class, from a fresh module. The same call follows
  // each run, with nothing failing: what a failure left behind (a type library's load or a
  // name map that was not made) must be tried again, so it gives what it gives after a run
  // without failures.
  template <typename Object>
  void SweepLateBound(
      const char* what, REFCLSID clsid, const std::function<Outcome(Object*)>& call, const Table& table,
      const std::function<void(Object*)>& prepare = [](Object*) {}, const std::function<void()>& release = [] {}) {
    Object* object = nullptr;
    std::optional<Outcome> later;
    Sweep(
        what,
        [&] {
          module::Terminate();
          module::Start();
          IClassFactory* factory = nullptr;
          ASSERT_EQ(module::GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                    S_OK);
          void* made = nullptr;
          EXPECT_EQ(factory->CreateInstance(nullptr, InterfaceOf<Object>(), &made), S_OK);
          factory->Release();
          object = static_cast<Object*>(made);
          prepare(object);
        },
        [&] { return call(object); },
        [&] {
          const Outcome again = call(object);
          if (!later) {
            later = again;
          } else {
            EXPECT_EQ(again.hr, later->hr) << what << ": the call after a failing one";
            EXPECT_EQ(again.flag, later->flag) << what << ": the call after a failing one";
            EXPECT_EQ(again.out, later->out) << what << ": the call after a failing one";
          }
          release();
          object->Release();
          module::Terminate();
          EXPECT_EQ(automation::PrintersInterfaceCache().typeInfo(), nullptr) << what << ": kept past the module's end";
          EXPECT_EQ(automation::PrintersClassCache().typeInfo(), nullptr) << what << ": kept past the module's end";
          EXPECT_EQ(automation::SecurityClassCache().typeInfo(), nullptr) << what << ": kept past the module's end";
          module::Start();
        },
        table);
  }
  template <typename Object>
  static REFIID InterfaceOf();

  static std::string TypeInfoOut(ITypeInfo* info) {
    if (info == nullptr) return "<unwritten>";
    info->Release();
    return "type information";
  }
  // The result variant as the sweep compares it; a string is freed where the double counts it.
  static std::string ResultOut(VARIANT& result) {
    if (result.vt == VT_EMPTY) return "<unwritten>";
    if (result.vt != VT_BSTR) return "";
    const std::string out = Out(result.bstrVal);
    platform::automation().SysFreeString(result.bstrVal);
    result.vt = VT_EMPTY;
    return out;
  }
};

template <>
REFIID LateBoundSweep::InterfaceOf<IPrinters>() {
  return IID_IPrinters;
}
template <>
REFIID LateBoundSweep::InterfaceOf<ISecurity>() {
  return IID_ISecurity;
}
template <>
REFIID LateBoundSweep::InterfaceOf<IDispatch>() {
  return IID_IDispatch;
}

// The registered library is looked up under the caller's locale (0, as script engines pass)
// and then under the library's own: either load may fail, and so may the library's lookup of
// the type information. The loaded type information needs its clean-up at the module's end;
// the name map (the member count, and each member's id and name) only speeds up lookups.
const Table kRegisteredLoadTable = {
    {"LoadRegTypeLib#1", Expect::Same},
    {"LoadRegTypeLib", Expect::NotRegistered},
    {"GetTypeInfoOfGuid", Expect::NoElement},
    {"Allocate", Expect::NoMemory},
    {"GetTypeAttr", Expect::Same},
    {"GetFuncDesc", Expect::Same},
    {"GetDocumentation", Expect::Same},
    {"SysAllocString", Expect::Same},
    {"SysFreeString", Expect::Same},
};

TEST_F(LateBoundSweep, TypeInformation) {
  // Security reads its own from the module's file, registered or not, every time.
  const Table fromFile = {
      {"GetModuleFileNameW", Expect::NoModuleFile},
      {"LoadTypeLib", Expect::CannotLoad},
      {"GetTypeInfoOfGuid", Expect::NoElement},
  };
  SweepLateBound<ISecurity>(
      "Security GetTypeInfo", CLSID_Security,
      [](ISecurity* s) {
        Outcome o;
        ITypeInfo* info = nullptr;
        o.hr = s->GetTypeInfo(0, 0, &info);
        o.out = TypeInfoOut(info);
        return o;
      },
      fromFile);
  SweepLateBound<ISecurity>(
      "Security GetTypeInfoCount", CLSID_Security,
      [](ISecurity* s) {
        Outcome o;
        UINT count = 7;
        o.hr = s->GetTypeInfoCount(&count);
        o.flag = static_cast<LONG>(count);
        return o;
      },
      {{"GetModuleFileNameW", Expect::NoTypeInfo},
       {"LoadTypeLib", Expect::NoTypeInfo},
       {"GetTypeInfoOfGuid", Expect::NoTypeInfo}});
  // The rest needs the registered library.
  if (!MayRegister()) GTEST_SKIP() << "registers type libraries: runs in a Wine prefix of its own";
  SweepLateBound<IPrinters>("Printers GetTypeInfoCount", CLSID_Printers,
                            [](IPrinters* p) {
                              Outcome o;
                              UINT count = 7;
                              o.hr = p->GetTypeInfoCount(&count);
                              o.flag = static_cast<LONG>(count);
                              return o;
                            },
                            {});
  SweepLateBound<IPrinters>(
      "Printers GetTypeInfo", CLSID_Printers,
      [](IPrinters* p) {
        Outcome o;
        ITypeInfo* info = nullptr;
        o.hr = p->GetTypeInfo(0, 0, &info);
        o.out = TypeInfoOut(info);
        return o;
      },
      kRegisteredLoadTable);
  for (const EntryTable& c : kClasses) {
    SweepLateBound<IDispatch>(
        (std::string(c.name) + " GetClassInfo").c_str(), *c.clsid,
        [](IDispatch* d) {
          Outcome o;
          IProvideClassInfo* provider = nullptr;
          EXPECT_EQ(d->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)), S_OK);
          ITypeInfo* info = nullptr;
          o.hr = provider->GetClassInfo(&info);
          o.out = TypeInfoOut(info);
          provider->Release();
          return o;
        },
        kRegisteredLoadTable);
  }
}

TEST_F(LateBoundSweep, GetIDsOfNames) {
  // The member's name as the library spells it, and in lower case.
  const auto lookUp = [](const char* spelt) {
    return [spelt](IDispatch* d) {
      Outcome o;
      std::vector<OLECHAR> name(spelt, spelt + std::char_traits<char>::length(spelt) + 1);
      LPOLESTR names[] = {name.data()};
      DISPID id = DISPID_UNKNOWN;
      o.hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
      o.out = id == DISPID_UNKNOWN ? "<unwritten>" : std::to_string(id);
      return o;
    };
  };
  SweepLateBound<IDispatch>("Security GetIDsOfNames", CLSID_Security, lookUp("GetErrorString"), {});
  if (!MayRegister()) GTEST_SKIP() << "registers type libraries: runs in a Wine prefix of its own";
  SweepLateBound<IDispatch>("Printers GetIDsOfNames", CLSID_Printers, lookUp("GetErrorString"),
                            kRegisteredLoadTable);
  // Not found in the name map, the name goes to the type information's own lookup, whose
  // failure is the call's.
  Table byTypeInformation = kRegisteredLoadTable;
  byTypeInformation["GetIDsOfNames"] = Expect::NoMemory;
  SweepLateBound<IDispatch>("Printers GetIDsOfNames (lower case)", CLSID_Printers, lookUp("geterrorstring"),
                            byTypeInformation);
}

TEST_F(LateBoundSweep, Invoke) {
  // GetErrorString by name: the load, then the member's own calls (here a code without text;
  // the member's own failures are swept above).
  const auto errorString = [](IDispatch* d) {
    Outcome o;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    platform::automation().VariantInit(&result);
    o.hr = d->Invoke(DISPID_GetErrorString, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    o.out = ResultOut(result);
    return o;
  };
  // Security's after a refused logon, whose code has a text: without memory for it the result
  // stays empty.
  SweepLateBound<IDispatch>("Security Invoke GetErrorString", CLSID_Security, errorString, kErrorTextTable,
                            [](IDispatch* d) {
                              const platform::UniqueBstr user(Bstr(u"alice")), password(Bstr(u"wrong"));
                              LONG success = -1;
                              static_cast<CSecurity*>(static_cast<ISecurity*>(d))
                                  ->Logon(user.get(), nullptr, password.get(), &success);
                            });

  // Logon by name with a domain that is not yet a string (an unset script variable).
  // The block holds the arguments last first: the password, the domain (empty), the user.
  VARIANT args[3];
  CSecurity* security = nullptr;
  SweepLateBound<IDispatch>(
      "Security Invoke Logon", CLSID_Security,
      [&](IDispatch* d) {
        security = static_cast<CSecurity*>(static_cast<ISecurity*>(d));
        Outcome o;
        DISPPARAMS params{args, nullptr, 3, 0};
        VARIANT result;
        platform::automation().VariantInit(&result);
        o.hr = d->Invoke(DISPID_Logon, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &o.argErr);
        if (result.vt == VT_I4) o.flag = result.lVal;
        o.out = ResultOut(result);
        o.saved = security->lastError();
        return o;
      },
      {
          {"VariantChangeType", Expect::TypeMismatch},
          {"VariantClear", Expect::Same},
          {"LogonUserW", Expect::Unsuccessful},
          {"ImpersonateLoggedOnUser", Expect::Unsuccessful},
          {"CloseHandle", Expect::Same},
          {"RevertToSelf", Expect::Same},
      },
      [&](IDispatch*) {
        for (VARIANT& v : args) platform::automation().VariantInit(&v);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = Bstr(u"secret");
        args[2].vt = VT_BSTR;
        args[2].bstrVal = Bstr(u"alice");
      },
      [&] {
        LONG success = 0;
        security->Logoff(&success);
        logon.RevertToSelf();
        // Ours are freed where the double counts them; the converted domain is the platform's.
        platform::automation().SysFreeString(args[0].bstrVal);
        platform::automation().SysFreeString(args[2].bstrVal);
        platform::automation().VariantClear(&args[1]);
      });
  if (!MayRegister()) GTEST_SKIP() << "registers type libraries: runs in a Wine prefix of its own";
  Table printers = kRegisteredLoadTable;
  printers["FormatMessageW"] = Expect::Same;  // no text either way, as the type information hands it on
  printers["VariantClear"] = Expect::Same;
  printers["Invoke"] = Expect::NoMemory;  // the type information's invocation fails: no member is called
  SweepLateBound<IDispatch>("Printers Invoke GetErrorString", CLSID_Printers, errorString, printers);
}

// Registration over its doubles: the first failing step ends it with that step's failure;
// only the calls the rules forgive may fail without it. Every run starts from the same
// registry (registered, or registered and removed again), so it takes the road of the first
// and the call that fails is the one counted.
class RegistrationSweep : public RegistrationTest {};

TEST_F(RegistrationSweep, DllRegisterServerAndDllUnregisterServer) {
  // The doubles' failures: a registry call's error 5, the module file's 5 as the last error,
  // the conversion's 1113, the type library service's own failure.
  const HRESULT denied = HRESULT_FROM_WIN32(5);
  const std::map<std::string, HRESULT> results = {
      {"RegOpenKeyExW", denied},  // when registering, the key is created instead (below)
      {"RegCreateKeyExW", denied},
      {"RegSetValueExW", denied},
      {"RegEnumKeyExW", denied},
      {"RegDeleteKeyW", denied},
      {"RegDeleteValueW", denied},
      {"GetModuleFileNameW", denied},
      {"LoadLibraryExW", denied},
      {"FindResourceW", denied},
      {"LoadResource", denied},
      {"SizeofResource", denied},
      {"LockResource", denied},
      {"MultiByteToWideChar", HRESULT_FROM_WIN32(1113)},
      {"StringFromCLSID", E_OUTOFMEMORY},
      {"SysAllocString", E_OUTOFMEMORY},
      {"GetLibAttr", E_OUTOFMEMORY},
      {"LoadTypeLib", libraries_.failure},  // and the ".tlb" beside it does not load either
      {"RegisterTypeLib", libraries_.failure},
      {"UnRegisterTypeLib", libraries_.failure},
      // Forgiven: releases, and an executable type of 0 (a module that is no program).
      {"RegCloseKey", S_OK},
      {"FreeLibrary", S_OK},
      {"CoTaskMemFree", S_OK},
      {"SHGetFileInfoW", S_OK},
      {"ReleaseTLibAttr", S_OK},
      {"SysFreeString", S_OK},
  };
  for (bool registering : {true, false}) {
    const char* what = registering ? "DllRegisterServer" : "DllUnregisterServer";
    const auto start = [&] {
      log_.Reset();
      ASSERT_EQ(module::RegisterServer(), S_OK);
      if (registering) {
        ASSERT_EQ(module::UnregisterServer(), S_OK);
      }
      log_.Reset();
    };
    start();
    ASSERT_EQ(registering ? module::RegisterServer() : module::UnregisterServer(), S_OK);
    const std::vector<std::string> names = log_.Names();
    for (std::size_t index = 0; index < names.size(); ++index) {
      start();
      log_.FailAtIndex(index);
      const HRESULT result = registering ? module::RegisterServer() : module::UnregisterServer();
      const std::vector<std::string> calls = log_.Names();
      ASSERT_GT(calls.size(), index) << what << " #" << index;
      ASSERT_TRUE(std::equal(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(index) + 1, names.begin()))
          << what << " #" << index << ": another road than the first run's";
      const std::string& name = names[index];
      auto expected = results.find(name);
      ASSERT_NE(expected, results.end()) << what << ": no expected result for a failing " << name;
      // When registering, a key that cannot be opened is created (the AppID entries' keys are
      // first opened for reading), except where a class key or its Programmable key is first
      // opened, to be removed before it is written again; the library attributes are read by
      // the type library service's double itself, which does without them.
      const std::vector<std::string> all = log_.Calls();
      const std::string& call = all[index];
      const bool forceRemoved = call.rfind("RegOpenKeyExW(HKCR\\CLSID\\{", 0) == 0 &&
                                (call.find("})") != std::string::npos ||
                                 call.find("}\\Programmable)") != std::string::npos) &&
                                std::find(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(index), call) ==
                                    all.begin() + static_cast<std::ptrdiff_t>(index);
      HRESULT want = expected->second;
      if (registering && ((name == "RegOpenKeyExW" && !forceRemoved) || name == "GetLibAttr")) want = S_OK;
      EXPECT_EQ(result, want) << what << " #" << index << " " << call;
      EXPECT_EQ(registry_.OpenHandles(), 0) << what << " #" << index;
      EXPECT_EQ(image_.LoadedFiles(), 0) << what << " #" << index;
      EXPECT_EQ(image_.LiveTaskTexts(), 0) << what << " #" << index;
      EXPECT_EQ(libraries_.LiveLibraries(), 0) << what << " #" << index;
      EXPECT_EQ(libraries_.LiveAttributes(), 0) << what << " #" << index;
      EXPECT_EQ(automation_.LiveStrings(), 0) << what << " #" << index;
      ++totalFailurePoints;
    }
  }
}

// How many failure points the sweep tried, told once every test has run, in whatever order they
// ran (--gtest_shuffle). A run of every test must have tried more than a hundred.
class FailureSweepCount : public ::testing::Environment {
 public:
  void TearDown() override {
    const bool everyTest = ::testing::GTEST_FLAG(filter) == "*";
    if (!everyTest && totalFailurePoints == 0) return;  // no sweep was asked for
    std::printf("[ sweep    ] %zu failure points tried\n", totalFailurePoints);
    if (everyTest) {
      EXPECT_GT(totalFailurePoints, 100u);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const failureSweepCount =
    ::testing::AddGlobalTestEnvironment(new FailureSweepCount);

}  // namespace
}  // namespace tessarine::testing
