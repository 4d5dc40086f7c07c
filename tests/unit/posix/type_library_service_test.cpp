// The POSIX type-library service: where registration puts a library, how a locale finds it,
// what unregistration leaves, and how a failing member shows through invocation.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../dispatch_fixture.h"
#include "platform/posix/type_information.h"

namespace tessarine::testing {
namespace {

const char16_t* kVersionKey = u"HKCR\\TypeLib\\{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}\\1.0";

class PosixTypeLibraries : public DispatchFixture {
 protected:
  // A path under HKCR, written "HKCR\\...".
  bool HasKey(const std::u16string& path) { return registry.HasKey(path.substr(path.find(u'\\') + 1)); }
  // Records the module's file (or `path`, when given) for one locale by hand.
  void RecordFor(LCID locale, const std::string& file = {}) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(locale));
    std::u16string sub = u"TypeLib\\{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}\\1.0\\";
    for (const char* p = hex; *p; ++p) sub += static_cast<char16_t>(*p);
    sub += u"\\win32";
    HKEY key = nullptr;
    ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                       &key, nullptr),
              ERROR_SUCCESS);
    std::u16string path;
    if (file.empty()) {
      for (const WCHAR* p = moduleFile(); *p; ++p) path += *p;
    } else {
      path.assign(file.begin(), file.end());
    }
    ASSERT_EQ(registry.RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                      static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    registry.RegCloseKey(key);
  }
  HRESULT Load(LCID locale) {
    Ptr<ITypeLib> library;
    return platform::typeLibraries().LoadRegTypeLib(LIBID_Tessarine, 1, 0, locale, library.put());
  }
  // After a whole removal only the two shared parents stay, as they do in the machine's registry,
  // and no key is left open.
  void ExpectOnlyTheSharedParentsLeft() {
    std::vector<std::u16string> left = registry.Subkeys(u"");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::u16string>{u"Interface", u"TypeLib"}));
    EXPECT_TRUE(registry.Subkeys(u"Interface").empty());
    EXPECT_TRUE(registry.Subkeys(u"TypeLib").empty());
    EXPECT_EQ(registry.OpenHandles(), 0);
  }
};

TEST_F(PosixTypeLibraries, RegistrationWritesTheLibraryAndItsInterfaces) {
  Register();
  EXPECT_TRUE(HasKey(std::u16string(kVersionKey) + u"\\409\\win32"));
  EXPECT_TRUE(HasKey(std::u16string(kVersionKey) + u"\\FLAGS"));
  EXPECT_TRUE(HasKey(std::u16string(kVersionKey) + u"\\HELPDIR"));
  EXPECT_TRUE(HasKey(u"HKCR\\Interface\\{7C4E19A2-5B83-4F06-9D2A-E1B6074C83F5}\\ProxyStubClsid32"));
  EXPECT_TRUE(HasKey(u"HKCR\\Interface\\{E09A5C3B-71F2-4B84-8C6E-2D53F9A0B714}\\TypeLib"));
  EXPECT_FALSE(HasKey(u"HKCR\\Interface\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}"))
      << "a class is no interface";
  Unregister();
  ExpectOnlyTheSharedParentsLeft();
}

// A registration that cannot be removed is reported, not passed off as removed; once the store
// lets it go, unregistering again removes the rest.
TEST_F(PosixTypeLibraries, UnregistrationThatCannotRemoveTheEntriesFails) {
  Register();
  const std::string before = registry.Dump();
  for (const char* call : {"RegDeleteKeyW", "RegEnumKeyExW"}) {
    SCOPED_TRACE(call);
    registryLog.FailAlways(call);
    EXPECT_EQ(platform::typeLibraries().UnRegisterTypeLib(LIBID_Tessarine, 1, 0, 0x409, SYS_WIN32),
              TYPE_E_REGISTRYACCESS);
    registryLog.Reset();
    EXPECT_EQ(registry.Dump(), before) << "nothing was removed";
  }
  registryLog.FailCall("RegDeleteKeyW", 3);
  EXPECT_EQ(platform::typeLibraries().UnRegisterTypeLib(LIBID_Tessarine, 1, 0, 0x409, SYS_WIN32),
            TYPE_E_REGISTRYACCESS);
  registryLog.Reset();
  Unregister();
  ExpectOnlyTheSharedParentsLeft();
}

// The version, its flags and help folder stay while another locale's entry is under it.
TEST_F(PosixTypeLibraries, UnregisteringOneLocaleLeavesTheOthersEntry) {
  Register();
  RecordFor(0);
  Unregister();
  EXPECT_FALSE(HasKey(std::u16string(kVersionKey) + u"\\409"));
  EXPECT_TRUE(HasKey(std::u16string(kVersionKey) + u"\\0\\win32"));
  EXPECT_TRUE(HasKey(std::u16string(kVersionKey) + u"\\FLAGS"));
  EXPECT_EQ(Load(0x409), S_OK) << "the neutral entry serves every locale";
}

TEST_F(PosixTypeLibraries, ALocaleFindsItsOwnThenItsLanguageThenTheNeutralEntry) {
  EXPECT_EQ(Load(0x409), TYPE_E_LIBNOTREGISTERED);
  RecordFor(0x409);
  EXPECT_EQ(Load(0x409), S_OK);
  EXPECT_EQ(Load(0x809), TYPE_E_LIBNOTREGISTERED) << "another country of the language, without its entry";
  EXPECT_EQ(Load(0), TYPE_E_LIBNOTREGISTERED);
  RecordFor(0x9);
  EXPECT_EQ(Load(0x809), S_OK) << "by its primary language";
  EXPECT_EQ(Load(0x407), TYPE_E_LIBNOTREGISTERED);
  RecordFor(0);
  EXPECT_EQ(Load(0x407), S_OK) << "by the neutral entry";
  Ptr<ITypeLib> library;
  EXPECT_EQ(platform::typeLibraries().LoadRegTypeLib(LIBID_Tessarine, 2, 0, 0, library.put()),
            TYPE_E_LIBNOTREGISTERED);
}

// The registered file is found however long its path (a deep folder on Linux may give one far
// longer than a Windows path).
TEST_F(PosixTypeLibraries, ALibraryRegisteredUnderALongPathLoads) {
  char pattern[] = "/tmp/tessarine-deep-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  struct Folder {
    std::filesystem::path path;
    ~Folder() { std::filesystem::remove_all(path); }
  } folder{pattern};
  std::filesystem::path deep = folder.path;
  for (int i = 0; i < 5; ++i) deep /= std::string(240, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  const std::filesystem::path link = deep / "libtessarine.so";
  std::filesystem::create_symlink(TESSARINE_MODULE_FILE, link);
  ASSERT_GT(link.string().size(), 1100u);
  RecordFor(0x409, link.string());
  EXPECT_EQ(Load(0x409), S_OK);
}

// A store that fails while the registration is read is not taken for a library that nobody
// registered.
TEST_F(PosixTypeLibraries, AStoreThatCannotBeReadIsNotAnUnregisteredLibrary) {
  RecordFor(0x409);
  registry.failureCode = static_cast<LONG>(ERROR_CANTREAD);
  for (const char* call : {"RegOpenKeyExW", "RegQueryValueExW"}) {
    SCOPED_TRACE(call);
    registryLog.Reset();
    registryLog.FailCall(call);
    EXPECT_EQ(Load(0x409), TYPE_E_REGISTRYACCESS);
  }
  registryLog.Reset();
  EXPECT_EQ(Load(0x409), S_OK);
  EXPECT_EQ(Load(0x407), TYPE_E_LIBNOTREGISTERED) << "a locale without an entry is still not registered";
  EXPECT_EQ(registry.OpenHandles(), 0);
}

TEST_F(PosixTypeLibraries, AFileWithoutALibraryDoesNotLoad) {
  Ptr<ITypeLib> library;
  EXPECT_EQ(platform::typeLibraries().LoadTypeLib(OLESTR("/nonexistent/libnothing.so"), library.put()),
            TYPE_E_CANTLOADLIBRARY);
  EXPECT_FALSE(library);
}

// A name is found in every type that has it, as a member or as the type's own name, in the
// library's order and as many times as the caller has room for; each type handed out is the
// caller's.
TEST_F(PosixTypeLibraries, FindNameHandsOutEachTypeThatHasTheName) {
  Ptr<ITypeLib> library;
  ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile(), library.put()), S_OK);
  struct Case {
    const char16_t* name;
    USHORT room;
    std::vector<std::u16string> types;
    MEMBERID member;
  };
  const Case cases[] = {
      {u"GetErrorString", 4, {u"IPrinters", u"ISecurity"}, DISPID_GetErrorString},
      {u"GetErrorString", 1, {u"IPrinters"}, DISPID_GetErrorString},
      {u"logon", 4, {u"ISecurity"}, DISPID_Logon},
      {u"ISecurity", 4, {u"ISecurity"}, MEMBERID_NIL},
      {u"NoSuchName", 4, {}, MEMBERID_NIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    std::u16string name = c.name;
    ITypeInfo* found[4] = {};
    MEMBERID members[4] = {};
    USHORT count = c.room;
    ASSERT_EQ(library->FindName(name.data(), 0, found, members, &count), S_OK);
    ASSERT_EQ(count, c.types.size());
    for (USHORT i = 0; i < count; ++i) {
      BSTR typeName = nullptr;
      ASSERT_EQ(found[i]->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(std::u16string(typeName), c.types[i]);
      platform::automation().SysFreeString(typeName);
      EXPECT_EQ(members[i], c.member);
      found[i]->Release();
    }
  }
}

// A name is found whatever its case, in a type's, a member's or a parameter's name, and the
// caller's buffer then holds it as the library writes it.
TEST_F(PosixTypeLibraries, IsNameFindsANameInAnyCaseAndGivesItTheLibrarysCase) {
  Ptr<ITypeLib> library;
  ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile(), library.put()), S_OK);
  struct Case {
    const char16_t* asked;
    BOOL found;
    const char16_t* after;
  };
  const Case cases[] = {
      {u"getlist", TRUE, u"GetList"},   {u"IPRINTERS", TRUE, u"IPrinters"}, {u"PRNNAME", TRUE, u"prnName"},
      {u"Logon", TRUE, u"Logon"},       {u"NoSuchName", FALSE, u"NoSuchName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked, c.asked + std::char_traits<char16_t>::length(c.asked)));
    std::u16string name = c.asked;
    BOOL found = 7;
    ASSERT_EQ(library->IsName(name.data(), 0, &found), S_OK);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(name, c.after);
  }
}

// An IPrinters whose GetErrorString fails, to see invocation report a failing member.
class FailingPrinters final : public IPrinters {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetList(LONG flag, BSTR* list) override {
    lastFlag = flag;
    *list = Bstr(u"list");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendHexEncodedDataToPrinter(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetErrorString(BSTR*) override { return E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE ConvertTextStreamSourcedDataToHexEncodedData(BSTR, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SendTextStreamSourcedDataToPrinter(BSTR, BSTR, LONG*) override {
    return E_NOTIMPL;
  }
  LONG lastFlag = -99;
};

TEST_F(PosixTypeLibraries, InvocationCallsTheCallTableAndReportsAFailingMember) {
  Ptr<ITypeLib> library;
  ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile(), library.put()), S_OK);
  Ptr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IPrinters, info.put()), S_OK);
  FailingPrinters object;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXCEPINFO exception{};
  platform::UniqueVariant result;
  EXPECT_EQ(info->Invoke(static_cast<IPrinters*>(&object), DISPID_GetErrorString, DISPATCH_METHOD, &none,
                         result.get(), &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_OUTOFMEMORY);
  EXPECT_EQ(result->vt, VT_EMPTY);

  VARIANT flag;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  DISPPARAMS one = {&flag, nullptr, 1, 0};
  EXPECT_EQ(info->Invoke(static_cast<IPrinters*>(&object), DISPID_GetList, DISPATCH_METHOD, &one, nullptr,
                         nullptr, nullptr),
            S_OK)
      << "without a result variant the string is freed";
  EXPECT_EQ(object.lastFlag, -1);
}

TEST_F(PosixTypeLibraries, AnArgumentBlockThatDoesNotAddUpIsRefusedWithoutACall) {
  Ptr<ITypeLib> library;
  ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile(), library.put()), S_OK);
  Ptr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IPrinters, info.put()), S_OK);
  VARIANT flag;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  DISPID names[] = {0, 0};
  struct Case {
    const char* name;
    DISPPARAMS parameters;
  };
  const Case cases[] = {
      {"more named arguments than arguments", {&flag, names, 1, 2}},
      {"arguments without their block", {nullptr, nullptr, 1, 0}},
      {"named arguments without their identifiers", {&flag, nullptr, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingPrinters object;
    DISPPARAMS parameters = c.parameters;
    platform::UniqueVariant result;
    EXPECT_EQ(info->Invoke(static_cast<IPrinters*>(&object), DISPID_GetList, DISPATCH_METHOD, &parameters,
                           result.get(), nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(object.lastFlag, -99) << "the member is not called";
  }
}

}  // namespace
}  // namespace tessarine::testing
