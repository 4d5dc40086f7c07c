// The registered module called from other apartments, as clients that are not script hosts call
// it: a multithreaded client gets Printers (apartment-threaded) through a proxy of the object
// system, and an interface pointer handed to another thread is called through one.
//
// Calls by name go through the platform's own proxy of IDispatch. Calls through the call tables
// of IPrinters and ISecurity go through the automation marshaler, which builds its proxies from
// the type library that registration publishes, so they cross the library's description of every
// parameter. Wine's marshaler looks for a library only under locale 0, and this one is
// registered under its own locale (0x409), as Windows' RegisterTypeLib records it; the tests of
// those calls add the entry that Wine looks for.
//
// The module registers itself (DllRegisterServer) in the Wine prefix of this test's own and
// unregisters at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "module_loader.h"

namespace tessarine::testing {
namespace {

// The type library's version key, under which each locale has its own entry.
std::wstring LibraryVersionKey() {
  wchar_t library[40] = {};
  ::StringFromGUID2(LIBID_Tessarine, library, 40);
  return std::wstring(L"TypeLib\\") + library + L"\\1.0";
}

std::wstring Take(BSTR text) {
  std::wstring value = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
  ::SysFreeString(text);
  return value;
}

// A string of the automation library for one call.
class Text {
 public:
  explicit Text(const std::wstring& value)
      : value_(::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()))) {}
  ~Text() { ::SysFreeString(value_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return value_; }

 private:
  BSTR value_;
};

// The object system on the calling thread, for as long as the object lives.
class Apartment {
 public:
  explicit Apartment(DWORD model) : result_(::CoInitializeEx(nullptr, model)) {}
  ~Apartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  bool ok() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

template <typename Work>
struct ApartmentJob {
  DWORD model;
  Work* work;

  static DWORD WINAPI Run(void* context) {
    auto* job = static_cast<ApartmentJob*>(context);
    Apartment apartment(job->model);
    EXPECT_TRUE(apartment.ok());
    if (apartment.ok()) (*job->work)();
    return 0;
  }
};

// Runs `work` on a new thread in an apartment of `model` and waits for it, pumping this thread's
// messages meanwhile, as a single-threaded apartment must while its objects are called from
// elsewhere.
template <typename Work>
void RunInApartment(DWORD model, Work work) {
  ApartmentJob<Work> job = {model, &work};
  HANDLE thread = ::CreateThread(nullptr, 0, &ApartmentJob<Work>::Run, &job, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  MSG message;
  while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  ::CloseHandle(thread);
}

const char* ModelName(DWORD model) {
  return model == COINIT_MULTITHREADED ? "multithreaded apartment" : "single-threaded apartment";
}

// Whether `object` is a proxy of the object system rather than the object itself: only proxies
// answer IClientSecurity.
bool IsProxy(IUnknown* object) {
  IUnknown* security = nullptr;
  if (FAILED(object->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security)))) return false;
  security->Release();
  return true;
}

template <typename Interface>
HRESULT Create(REFCLSID clsid, REFIID iid, Interface** object) {
  *object = nullptr;
  return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object));
}

// What a Printers object answers to one call of each method. The converted text holds
// characters beyond Latin-1 (the euro sign and oe), an embedded null and a character that
// Windows-1252 lacks.
struct PrintersAnswers {
  HRESULT listResult = E_FAIL;
  std::wstring list;
  LONG sent = -1;
  std::wstring sendError;
  std::wstring hex;
};
const std::wstring kNoPrinter = L"No Such Printer Here";
const std::wstring kHexData = L"414243";
const std::wstring kSourceText(L"A\x20AC\0\x0153\x4E00", 5);
const std::wstring kSourceHex = L"4180009C00";  // A, the euro sign, the null, oe and no byte

void ExpectAnswers(const PrintersAnswers& got, const PrintersAnswers& direct) {
  EXPECT_EQ(got.listResult, S_OK);
  EXPECT_EQ(got.list, direct.list);
  EXPECT_EQ(got.sent, 0);
  EXPECT_FALSE(got.sendError.empty());
  EXPECT_EQ(got.sendError, direct.sendError);
  EXPECT_EQ(got.hex, kSourceHex);
}

// Through the call table of IPrinters.
PrintersAnswers AskPrinters(IPrinters* printers) {
  PrintersAnswers answers;
  BSTR list = nullptr;
  answers.listResult = printers->GetList(1, &list);
  answers.list = Take(list);
  if (FAILED(printers->SendHexEncodedDataToPrinter(Text(kNoPrinter), Text(kHexData), &answers.sent))) {
    answers.sent = -2;
  }
  BSTR error = nullptr;
  if (SUCCEEDED(printers->GetErrorString(&error))) answers.sendError = Take(error);
  BSTR hex = nullptr;
  if (SUCCEEDED(printers->ConvertTextStreamSourcedDataToHexEncodedData(Text(kSourceText), &hex))) {
    answers.hex = Take(hex);
  }
  return answers;
}

// Calls the method `name` by name with string arguments, in their order, and gives its result.
VARIANT CallByName(IDispatch* object, const wchar_t* name, const std::vector<std::wstring>& arguments) {
  VARIANT result;
  ::VariantInit(&result);
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
  std::vector<VARIANT> values(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {  // the last argument comes first
    VARIANT& value = values[arguments.size() - 1 - i];
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocStringLen(arguments[i].data(), static_cast<UINT>(arguments[i].size()));
  }
  DISPPARAMS parameters = {values.data(), nullptr, static_cast<UINT>(values.size()), 0};
  EXPECT_EQ(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result, nullptr,
                           nullptr),
            S_OK)
      << name;
  for (VARIANT& value : values) ::VariantClear(&value);
  return result;
}

std::wstring TextOf(VARIANT result) {
  std::wstring text = result.vt == VT_BSTR ? Take(result.bstrVal) : L"(not a string)";
  if (result.vt != VT_BSTR) ::VariantClear(&result);
  return text;
}

LONG NumberOf(VARIANT result) {
  const LONG number = result.vt == VT_I4 ? result.lVal : -3;
  ::VariantClear(&result);
  return number;
}

// Through IDispatch, by name, as script hosts call.
PrintersAnswers AskPrintersByName(IDispatch* printers) {
  PrintersAnswers answers;
  answers.listResult = S_OK;
  answers.list = TextOf(CallByName(printers, L"GetList", {L"1"}));
  answers.sent = NumberOf(CallByName(printers, L"SendHexEncodedDataToPrinter", {kNoPrinter, kHexData}));
  answers.sendError = TextOf(CallByName(printers, L"GetErrorString", {}));
  answers.hex = TextOf(CallByName(printers, L"convertTextStreamSourcedDataToHexEncodedData", {kSourceText}));
  return answers;
}

// What a Security object answers to a Logon, its error text and a Logoff. Under Wine a logon
// gives 0 whatever the password, as Wine's tokens cannot be impersonated; what matters here is
// that the calls and their answers cross unchanged.
struct SecurityAnswers {
  LONG logon = -1;
  std::wstring error;
  LONG logoff = -1;
  bool operator==(const SecurityAnswers&) const = default;
};
const std::wstring kUser = L"tessarine-test", kDomain = L".", kPassword = L"made up for the test";

// Through the call table of ISecurity.
SecurityAnswers AskSecurity(ISecurity* security) {
  SecurityAnswers answers;
  if (FAILED(security->Logon(Text(kUser), Text(kDomain), Text(kPassword), &answers.logon)))
    answers.logon = -2;
  BSTR error = nullptr;
  if (SUCCEEDED(security->GetErrorString(&error))) answers.error = Take(error);
  if (FAILED(security->Logoff(&answers.logoff))) answers.logoff = -2;
  return answers;
}

// Through IDispatch, by name.
SecurityAnswers AskSecurityByName(IDispatch* security) {
  SecurityAnswers answers;
  answers.logon = NumberOf(CallByName(security, L"Logon", {kUser, kDomain, kPassword}));
  answers.error = TextOf(CallByName(security, L"GetErrorString", {}));
  answers.logoff = NumberOf(CallByName(security, L"Logoff", {}));
  return answers;
}

class Apartments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new RegisteredModule(ModulePath()); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module_->registered()) << "DllRegisterServer failed " << module_->error();
  }

  // What a Printers object that a thread makes in its own single-threaded apartment, and calls
  // there without a proxy, answers.
  static PrintersAnswers DirectAnswers() {
    PrintersAnswers answers;
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
      IPrinters* printers = nullptr;
      ASSERT_EQ(Create(CLSID_Printers, IID_IPrinters, &printers), S_OK);
      EXPECT_FALSE(IsProxy(printers));
      answers = AskPrinters(printers);
      printers->Release();
    });
    EXPECT_EQ(answers.listResult, S_OK);
    EXPECT_EQ(answers.sent, 0);
    EXPECT_EQ(answers.hex, kSourceHex);
    return answers;
  }

  // The same for Security, made and called in this thread's apartment.
  static SecurityAnswers DirectSecurityAnswers() {
    SecurityAnswers answers;
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
      ISecurity* security = nullptr;
      ASSERT_EQ(Create(CLSID_Security, IID_ISecurity, &security), S_OK);
      answers = AskSecurity(security);
      security->Release();
    });
    EXPECT_GE(answers.logon, 0);
    EXPECT_FALSE(answers.error.empty());
    return answers;
  }

  static RegisteredModule* module_;
};
RegisteredModule* Apartments::module_ = nullptr;

// With the library's entry under locale 0 too, for as long as the fixture lives.
class ApartmentsWithLocaleZeroEntry : public Apartments {
 protected:
  void SetUp() override {
    Apartments::SetUp();
    const std::wstring path(ModulePath().begin(), ModulePath().end());
    const std::wstring key = LibraryVersionKey() + (sizeof(void*) == 8 ? L"\\0\\win64" : L"\\0\\win32");
    ASSERT_EQ(::RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, path.c_str(), 0), ERROR_SUCCESS);
  }
  void TearDown() override {
    const std::wstring key = LibraryVersionKey() + L"\\0";
    EXPECT_EQ(::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS);
  }
};

// Printers made through `iid` in a multithreaded apartment: a proxy, whose answers to `ask` are
// those of a direct call.
template <typename Interface, typename Ask>
void ExpectPrintersFromAMultithreadedClient(REFIID iid, Ask ask, const PrintersAnswers& direct) {
  PrintersAnswers answers;
  bool proxy = false;
  RunInApartment(COINIT_MULTITHREADED, [&] {
    Interface* printers = nullptr;
    ASSERT_EQ(Create(CLSID_Printers, iid, &printers), S_OK);
    proxy = IsProxy(printers);
    answers = ask(printers);
    EXPECT_EQ(printers->Release(), 0u);
  });
  EXPECT_TRUE(proxy) << "an apartment-threaded class made from a multithreaded apartment";
  ExpectAnswers(answers, direct);
}

// Printers made through `iid` in this thread's apartment and handed to a thread of each kind of
// apartment: a proxy there, whose answers to `ask` are those of a direct call.
template <typename Interface, typename Ask>
void ExpectPrintersHandedToOtherThreads(REFIID iid, Ask ask, const PrintersAnswers& direct) {
  Apartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(apartment.ok());
  Interface* printers = nullptr;
  ASSERT_EQ(Create(CLSID_Printers, iid, &printers), S_OK);
  for (DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    SCOPED_TRACE(ModelName(model));
    IStream* stream = nullptr;
    ASSERT_EQ(::CoMarshalInterThreadInterfaceInStream(iid, printers, &stream), S_OK);
    PrintersAnswers answers;
    RunInApartment(model, [&] {
      Interface* other = nullptr;
      ASSERT_EQ(::CoGetInterfaceAndReleaseStream(stream, iid, reinterpret_cast<void**>(&other)), S_OK);
      EXPECT_TRUE(IsProxy(other));
      answers = ask(other);
      other->Release();
    });
    ExpectAnswers(answers, direct);
  }
  EXPECT_EQ(printers->Release(), 0u);
}

// Security made through `iid` in a thread of each kind of apartment: its answers to `ask` are
// those of a direct call.
template <typename Interface, typename Ask>
void ExpectSecurityFromEitherKindOfApartment(REFIID iid, Ask ask, const SecurityAnswers& direct) {
  for (DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    SCOPED_TRACE(ModelName(model));
    SecurityAnswers answers;
    RunInApartment(model, [&] {
      Interface* security = nullptr;
      ASSERT_EQ(Create(CLSID_Security, iid, &security), S_OK);
      answers = ask(security);
      EXPECT_EQ(security->Release(), 0u);
    });
    EXPECT_TRUE(answers == direct) << answers.logon << " " << answers.logoff;
  }
}

TEST_F(Apartments, AMultithreadedClientCallsPrintersByNameThroughAProxy) {
  ExpectPrintersFromAMultithreadedClient<IDispatch>(IID_IDispatch, AskPrintersByName, DirectAnswers());
}

TEST_F(Apartments, APrintersObjectHandedToAnotherThreadIsCalledByName) {
  ExpectPrintersHandedToOtherThreads<IDispatch>(IID_IDispatch, AskPrintersByName, DirectAnswers());
}

TEST_F(Apartments, SecurityIsCalledByNameFromEitherKindOfApartment) {
  ExpectSecurityFromEitherKindOfApartment<IDispatch>(IID_IDispatch, AskSecurityByName,
                                                     DirectSecurityAnswers());
}

// Wine's own limit, stated so that a Wine that lifts it shows here: without an entry under
// locale 0 its marshaler finds no description of IPrinters, and the object cannot leave its
// apartment through that interface.
TEST_F(Apartments, WinesMarshalerFindsTheLibraryOnlyUnderLocaleZero) {
  RunInApartment(COINIT_MULTITHREADED, [&] {
    IPrinters* printers = nullptr;
    EXPECT_EQ(Create(CLSID_Printers, IID_IPrinters, &printers), E_FAIL);
    if (printers) printers->Release();
  });
}

TEST_F(ApartmentsWithLocaleZeroEntry, AMultithreadedClientCallsPrintersThroughItsCallTable) {
  ExpectPrintersFromAMultithreadedClient<IPrinters>(IID_IPrinters, AskPrinters, DirectAnswers());
}

TEST_F(ApartmentsWithLocaleZeroEntry, APrintersObjectHandedToAnotherThreadIsCalledThroughItsCallTable) {
  ExpectPrintersHandedToOtherThreads<IPrinters>(IID_IPrinters, AskPrinters, DirectAnswers());
}

TEST_F(ApartmentsWithLocaleZeroEntry, SecurityIsCalledThroughItsCallTableFromEitherKindOfApartment) {
  ExpectSecurityFromEitherKindOfApartment<ISecurity>(IID_ISecurity, AskSecurity, DirectSecurityAnswers());
}

}  // namespace
}  // namespace tessarine::testing
