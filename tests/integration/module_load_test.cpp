// The real module, loaded the way a client loads it, reached through its exported entry
// points only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "automation/interfaces.h"
#include "module_loader.h"
#include "platform/module_image.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

// Loads the module once for the suite and checks its class objects, reference counts, safety
// options, aggregation and embedded type library. Tests get a class object through ClassObject, or
// an object straight away through Create, which goes through ClassObject as well. The loaded
// module and its entry pointers are static and shared, so a reference or server lock left by one
// test is still there for the next. SetUp and TearDown therefore both ask DllCanUnloadNow: a
// missed release fails the test that made it, and then the SetUp of those that follow.
class RealModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed load or a missing entry is not reported here; SetUp asserts on the handle and both
    // pointers before a test body runs.
    module_ = new LoadedModule(ModulePath());
    getClassObject_ = reinterpret_cast<GetClassObjectEntry>(module_->Entry("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowEntry>(module_->Entry("DllCanUnloadNow"));
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_->handle(), nullptr) << module_->error();
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
    ASSERT_EQ(canUnloadNow_(), S_OK) << "an earlier test left something behind";
  }
  void TearDown() override { EXPECT_EQ(canUnloadNow_(), S_OK); }

  // The caller owns the one reference returned and must release it, or TearDown finds the module
  // still held.
  IClassFactory* ClassObject(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }
  // The result passes through void*, so riid must name T or an interface derived from it, as in
  // Create<IDispatch> with IID_IPrinters. The class object is released before returning, which
  // leaves the new object alone holding the module.
  template <typename T>
  T* Create(REFCLSID clsid, REFIID riid, IUnknown* outer = nullptr) {
    IClassFactory* factory = ClassObject(clsid);
    if (factory == nullptr) return nullptr;
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, riid, &object), S_OK);
    factory->Release();
    return static_cast<T*>(object);
  }

  static LoadedModule* module_;
  static GetClassObjectEntry getClassObject_;
  static CanUnloadNowEntry canUnloadNow_;
};
LoadedModule* RealModule::module_ = nullptr;
GetClassObjectEntry RealModule::getClassObject_ = nullptr;
CanUnloadNowEntry RealModule::canUnloadNow_ = nullptr;

TEST_F(RealModule, ExportsItsEntryPoints) {
  for (const char* name :
       {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_NE(module_->Entry(name), nullptr) << name;
  }
}

// Where no loader calls DllMain (Linux), the library exports it for a host to ask.
TEST_F(RealModule, AcceptsTheProcessAttachWhenItStartedWell) {
  auto dllMain = reinterpret_cast<DllMainEntry>(module_->Entry("DllMain"));
  if (dllMain == nullptr) GTEST_SKIP() << "the loader has called it already";
  EXPECT_TRUE(dllMain(module_->handle(), DLL_PROCESS_ATTACH, nullptr));
}

// The identifiers tried are real ones, but of interfaces and a type library, not of classes.
TEST_F(RealModule, GivesNoClassObjectForAnIdentifierItDoesNotHold) {
  for (const GUID* clsid : {&IID_IPrinters, &LIBID_Tessarine, &IID_IClassFactory}) {
    // Starting from a non-null value makes the null check below prove that the refused call
    // cleared the pointer.
    void* out = &out;
    EXPECT_EQ(getClassObject_(*clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(getClassObject_(CLSID_Printers, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(RealModule, KeepsTheClassObjectMadeForARequestItRefused) {
  void* out = &out;
  EXPECT_EQ(getClassObject_(CLSID_Printers, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IClassFactory* first = ClassObject(CLSID_Printers);
  IClassFactory* second = ClassObject(CLSID_Printers);
  // Both requests give the same pointer, yet each added a reference, hence the two releases.
  EXPECT_EQ(first, second);
  first->Release();
  second->Release();
}

// Three things hold the module in turn: the class object, an object and a server lock. They are
// let go one at a time, and the answer stays S_FALSE until the last is gone.
TEST_F(RealModule, CanUnloadOnlyWhenNothingHoldsIt) {
  IClassFactory* factory = ClassObject(CLSID_Security);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  // The server lock alone holds it now; a new client's class object undoes it.
  factory = ClassObject(CLSID_Security);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

// The count runs 1 on creation, 2 after AddRef, 1 after Release; the query for class information
// adds one that is released through the new pointer, so the last Release must return 0.
TEST_F(RealModule, CreatesBothClassesWithTheirCounts) {
  const struct {
    const CLSID* clsid;
    const IID* iid;
  } classes[] = {{&CLSID_Printers, &IID_IPrinters}, {&CLSID_Security, &IID_ISecurity}};
  for (const auto& cls : classes) {
    auto* object = Create<IDispatch>(*cls.clsid, *cls.iid);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    void* info = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IProvideClassInfo, &info), S_OK);
    static_cast<IUnknown*>(info)->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
}

TEST_F(RealModule, SecurityAnswersNoSafetyOptionsAndLeavesNothingBehind) {
  IClassFactory* factory = ClassObject(CLSID_Security);
  void* out = &out;
  // TearDown completes this check: an object left over from the refused creation would keep the
  // module from answering S_OK.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IObjectSafety, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  factory->Release();
}

TEST_F(RealModule, PrintersKeepsOneSetOfSafetyOptions) {
  auto* safety = Create<IObjectSafety>(CLSID_Printers, IID_IObjectSafety);
  ASSERT_NE(safety, nullptr);
  // Enabled starts at 7 so that the 0 expected below must have been written by the call.
  DWORD supported = 0, enabled = 7;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
  // Bit 4 lies outside the supported mask 3, so the request is refused and the options stay at 3.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPrinters, 4, 0), E_FAIL);
  // The mask picks the bits to change: 3 with mask 2 and value 0 leaves 1. It was set to 3 through
  // IID_IDispatch and is read back through IID_IPrinters, so both share one value.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPrinters, 2, 0), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPrinters, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ISecurity, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->Release(), 0u);
}

// A controlling object for aggregation: it answers IUnknown itself and passes other queries to the
// inner object. It lives on the test's stack, so Release only counts and never deletes.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }
  // Must be set before a query for anything but IUnknown arrives, and is released by the test, not
  // by this class.
  IUnknown* inner = nullptr;
  LONG count = 1;
};

TEST_F(RealModule, MakesTheInnerPartOfAnAggregate) {
  Outer outer;
  IClassFactory* factory = ClassObject(CLSID_Printers);
  void* out = &out;
  // An aggregate may only be created by asking for IUnknown, since the outer object needs the
  // inner one's own; asking for IID_IPrinters is refused.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IPrinters, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  factory->Release();

  outer.inner = Create<IUnknown>(CLSID_Printers, IID_IUnknown, &outer);
  ASSERT_NE(outer.inner, nullptr);
  IPrinters* printers = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IPrinters, reinterpret_cast<void**>(&printers)), S_OK);
  EXPECT_EQ(outer.count, 2) << "the interface given is counted on the outer object";
  EXPECT_EQ(printers->AddRef(), 3u);
  EXPECT_EQ(outer.count, 3);
  IUnknown* identity = nullptr;
  ASSERT_EQ(printers->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // Identity must lead to the outer object, so a client cannot tell that the interface comes from
  // an inner one.
  EXPECT_EQ(identity, &outer);
  identity->Release();
  printers->Release();
  printers->Release();  // the reference the query gave
  EXPECT_EQ(outer.count, 1);
  // Only the inner object's own IUnknown counts on the inner object.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

// Keeps the low byte of each character, so only ASCII text comes through unchanged.
std::string Narrow(const WCHAR* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST_F(RealModule, NamesItsFileAndCarriesItsTypeLibrary) {
  platform::ModuleImage& image = platform::moduleImage();
  WCHAR path[MAX_PATH];
  const DWORD length = image.GetModuleFileNameW(module_->handle(), path, MAX_PATH);
  ASSERT_GT(length, 0u);
  // A length equal to the buffer size would mean that the path was cut off.
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(FileName(Narrow(path)), FileName(ModulePath()));

  // Read as a data file, as self-registration reads it.
  HMODULE data = image.LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  HRSRC resource = image.FindResourceW(data, MAKEINTRESOURCEW(1), OLESTR("TYPELIB"));
  ASSERT_NE(resource, nullptr);
  const DWORD size = image.SizeofResource(data, resource);
  // The bytes belong to the loaded data file, so they are read before FreeLibrary and need no
  // release of their own.
  const void* bytes = image.LockResource(image.LoadResource(data, resource));
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(size, 4u);
  EXPECT_EQ(std::memcmp(bytes, "MSFT", 4), 0);
  // The two misses differ: here the type exists but not the name 2, below the type itself is
  // absent. The error code is read straight after each call, before another can replace it.
  EXPECT_EQ(image.FindResourceW(data, MAKEINTRESOURCEW(2), OLESTR("TYPELIB")), nullptr);
  EXPECT_EQ(platform::systemMessages().GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(image.FindResourceW(data, MAKEINTRESOURCEW(1), OLESTR("NOSUCHTYPE")), nullptr);
  EXPECT_EQ(platform::systemMessages().GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(image.SHGetFileInfoW(path, 0, SHGFI_EXETYPE), 0u) << "a library is no executable program";
  EXPECT_TRUE(image.FreeLibrary(data));
}

}  // namespace

}  // namespace tessarine::testing
