// The module in the object system of Wine: registered by hand (in a Wine prefix of the test's
// own), found and loaded by CoGetClassObject and CoCreateInstance.
//
// The class keys go to the machine's section: Wine 8's object system does not look for
// classes under the current user's HKCU\Software\Classes.
#include <gtest/gtest.h>

#include <string>

#include "automation/interfaces.h"
#include "module_loader.h"

namespace tessarine::testing {
namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ClassKey(REFCLSID clsid) {
  LPOLESTR text = nullptr;
  if (FAILED(::StringFromCLSID(clsid, &text))) return {};
  std::wstring key = L"Software\\Classes\\CLSID\\" + std::wstring(text);
  ::CoTaskMemFree(text);
  return key;
}

// The class key of one class with its in-process server, for as long as the object lives.
class HandRegistration {
 public:
  HandRegistration(REFCLSID clsid, const wchar_t* threadingModel) : key_(ClassKey(clsid)) {
    HKEY server = nullptr;
    const std::wstring serverKey = key_ + L"\\InprocServer32";
    ok_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, serverKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &server,
                            nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    const std::wstring path = Widen(ModulePath());
    ok_ =
        ::RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        ::RegSetValueExW(server, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(threadingModel),
                         static_cast<DWORD>((wcslen(threadingModel) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(server);
  }
  ~HandRegistration() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::wstring key_;
  bool ok_ = false;
};

class ObjectSystem : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { ::CoUninitialize(); }
};

struct RegisteredClass {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
  const wchar_t* threadingModel;
};
const RegisteredClass kClasses[] = {
    {"Printers", &CLSID_Printers, &IID_IPrinters, L"Apartment"},
    {"Security", &CLSID_Security, &IID_ISecurity, L"Neutral"},
};

TEST_F(ObjectSystem, CreatesBothClassesFromTheModuleItLoads) {
  for (const RegisteredClass& cls : kClasses) {
    SCOPED_TRACE(cls.name);
    HandRegistration registration(*cls.clsid, cls.threadingModel);
    ASSERT_TRUE(registration.ok());

    IClassFactory* factory = nullptr;
    ASSERT_EQ(::CoGetClassObject(*cls.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* made = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, *cls.iid, reinterpret_cast<void**>(&made)), S_OK);
    if (made) made->Release();
    factory->Release();

    IDispatch* object = nullptr;
    ASSERT_EQ(::CoCreateInstance(*cls.clsid, nullptr, CLSCTX_INPROC_SERVER, *cls.iid,
                                 reinterpret_cast<void**>(&object)),
              S_OK);
    IDispatch* dispatch = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    if (dispatch) dispatch->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
  ::CoFreeUnusedLibraries();
}

// A host that frees the unused libraries between two uses, as a browser does between pages: the
// object system unloads the module once no object of it lives, and loads it again for the next
// creation, whose objects work as the first ones did. An object that lives keeps it loaded.
TEST_F(ObjectSystem, FreeingUnusedLibrariesUnloadsTheModuleAndTheNextCreationLoadsItAgain) {
  HandRegistration printersKey(CLSID_Printers, L"Apartment"), securityKey(CLSID_Security, L"Neutral");
  ASSERT_TRUE(printersKey.ok() && securityKey.ok());
  const std::wstring module = Widen(ModulePath());
  // One use: both classes made, a call of each, everything released.
  const auto use = [](const char* round) {
    SCOPED_TRACE(round);
    IPrinters* printers = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_Printers, nullptr, CLSCTX_INPROC_SERVER, IID_IPrinters,
                                 reinterpret_cast<void**>(&printers)),
              S_OK);
    BSTR list = nullptr;
    EXPECT_EQ(printers->GetList(1, &list), S_OK);
    EXPECT_NE(list, nullptr);
    ::SysFreeString(list);
    EXPECT_EQ(printers->Release(), 0u);
    ISecurity* security = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_Security, nullptr, CLSCTX_INPROC_SERVER, IID_ISecurity,
                                 reinterpret_cast<void**>(&security)),
              S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(security->GetErrorString(&text), S_OK);
    EXPECT_NE(text, nullptr);
    ::SysFreeString(text);
    EXPECT_EQ(security->Release(), 0u);
  };
  for (const char* round : {"first load", "second load", "third load"}) {
    use(round);
    EXPECT_NE(::GetModuleHandleW(module.c_str()), nullptr) << round;
    ::CoFreeUnusedLibraries();
    EXPECT_EQ(::GetModuleHandleW(module.c_str()), nullptr) << round << ": the module stayed loaded";
  }

  IPrinters* held = nullptr;
  ASSERT_EQ(::CoCreateInstance(CLSID_Printers, nullptr, CLSCTX_INPROC_SERVER, IID_IPrinters,
                               reinterpret_cast<void**>(&held)),
            S_OK);
  ::CoFreeUnusedLibraries();
  ASSERT_NE(::GetModuleHandleW(module.c_str()), nullptr) << "unloaded under a living object";
  BSTR list = nullptr;
  EXPECT_EQ(held->GetList(0, &list), S_OK);
  ::SysFreeString(list);
  EXPECT_EQ(held->Release(), 0u);
  ::CoFreeUnusedLibraries();
  EXPECT_EQ(::GetModuleHandleW(module.c_str()), nullptr);
}

TEST_F(ObjectSystem, FindsNoClassThatIsNotRegistered) {
  IUnknown* object = nullptr;
  EXPECT_EQ(::CoCreateInstance(CLSID_Printers, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
}

}  // namespace

}  // namespace tessarine::testing
