// A host that loads the real module, uses both classes and lets the module go, over and over,
// as a browser does when it frees the libraries that no page holds: what stays open in the
// process after each round.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "automation/interfaces.h"
#include "module_loader.h"
#include "platform/automation.h"

namespace tessarine::testing {
namespace {

// Handles that stay open after every load on Windows and are not the module's own (measured
// under Wine, with their object types): an event and a thread handle, with which the static
// MinGW runtime's thread library records the loading thread. It frees the record when the
// thread ends, not when the library is unloaded first. (A host that has not loaded winspool.drv
// itself keeps a third under Wine: the mutex that Wine's winspool.drv makes each time it is
// loaded with the module. This program holds winspool.drv loaded through the platform code it
// links.) Elsewhere nothing may stay.
#ifdef _WIN32
constexpr std::size_t kRuntimeHandlesPerLoad = 2;
#else
constexpr std::size_t kRuntimeHandlesPerLoad = 0;
#endif

// A new automation string of `text`, owned.
platform::UniqueBstr Text(const OLECHAR* text) {
  return platform::UniqueBstr(platform::automation().SysAllocString(text));
}

template <typename T>
T* Create(GetClassObjectEntry getClassObject, REFCLSID clsid, REFIID riid) {
  IClassFactory* factory = nullptr;
  if (getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  void* object = nullptr;
  factory->CreateInstance(nullptr, riid, &object);
  factory->Release();
  return static_cast<T*>(object);
}

// One round: load, list the printers, print a job, convert a text, ask for the error text, log
// on by name through late binding (an account that does not exist), log off, release, unload.
void LoadUseAndFree(const std::string& printer) {
  LoadedModule module(ModulePath());
  ASSERT_NE(module.handle(), nullptr) << module.error();
  auto getClassObject = reinterpret_cast<GetClassObjectEntry>(module.Entry("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowEntry>(module.Entry("DllCanUnloadNow"));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);

  IPrinters* printers = Create<IPrinters>(getClassObject, CLSID_Printers, IID_IPrinters);
  ASSERT_NE(printers, nullptr);
  {
    platform::UniqueBstr list, hex, error;
    EXPECT_EQ(printers->GetList(1, list.put()), S_OK);
    EXPECT_NE(list.get(), nullptr);
    const platform::UniqueBstr name =
        Text(std::basic_string<OLECHAR>(printer.begin(), printer.end()).c_str());
    const platform::UniqueBstr bytes = Text(OLESTR("1B40"));
    LONG printed = 0;
    EXPECT_EQ(printers->SendHexEncodedDataToPrinter(name.get(), bytes.get(), &printed), S_OK);
    EXPECT_EQ(printed, 1) << "the job to " << printer;
    const platform::UniqueBstr source = Text(OLESTR("A\u20AC"));
    EXPECT_EQ(printers->ConvertTextStreamSourcedDataToHexEncodedData(source.get(), hex.put()), S_OK);
    EXPECT_EQ(printers->GetErrorString(error.put()), S_OK);
  }
  printers->Release();

  IDispatch* security = Create<IDispatch>(getClassObject, CLSID_Security, IID_IDispatch);
  ASSERT_NE(security, nullptr);
  {
    OLECHAR logonName[] = OLESTR("Logon");
    LPOLESTR names[] = {logonName};
    DISPID logon = 0;
    ASSERT_EQ(security->GetIDsOfNames(IID_NULL, names, 1, 0, &logon), S_OK);
    const platform::UniqueBstr user = Text(OLESTR("tessarine-no-such-user")), domain = Text(OLESTR(".")),
                               password = Text(OLESTR("wrong"));
    VARIANT arguments[3];  // last argument first
    for (VARIANT& argument : arguments) argument.vt = VT_BSTR;
    arguments[0].bstrVal = password.get();
    arguments[1].bstrVal = domain.get();
    arguments[2].bstrVal = user.get();
    DISPPARAMS parameters{arguments, nullptr, 3, 0};
    VARIANT result;
    result.vt = VT_EMPTY;
    EXPECT_EQ(security->Invoke(logon, IID_NULL, 0, DISPATCH_METHOD, &parameters, &result, nullptr, nullptr),
              S_OK);
    ISecurity* direct = nullptr;
    ASSERT_EQ(security->QueryInterface(IID_ISecurity, reinterpret_cast<void**>(&direct)), S_OK);
    LONG loggedOff = 0;
    EXPECT_EQ(direct->Logoff(&loggedOff), S_OK);
    direct->Release();
  }
  security->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST(ModuleCycles, LoadingUsingAndFreeingTheModuleLeavesNothingOfItsOwnOpen) {
  const char* printer = std::getenv("TESSARINE_CYCLES_PRINTER");
  ASSERT_NE(printer, nullptr) << "TESSARINE_CYCLES_PRINTER names the rig's printer";
  // The first rounds make what the process keeps for good: the platform's own caches and
  // connections, the libraries that stay loaded.
  for (int round = 0; round < 2; ++round) ASSERT_NO_FATAL_FAILURE(LoadUseAndFree(printer));
  const std::size_t before = OpenHandleCount();
  // Few rounds: each refused logon waits for PAM's delay after a failure (about 2 s).
  constexpr std::size_t kRounds = 6;
  for (std::size_t round = 0; round < kRounds; ++round) ASSERT_NO_FATAL_FAILURE(LoadUseAndFree(printer));
  EXPECT_LE(OpenHandleCount(), before + kRounds * kRuntimeHandlesPerLoad);
}

}  // namespace

}  // namespace tessarine::testing
