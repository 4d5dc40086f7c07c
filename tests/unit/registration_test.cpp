#include "module/registration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/appid_script.h"
#include "core/registry_tree.h"
#include "core/replacement_map.h"
#include "module/appid_registration.h"
#include "module/class_registration.h"
#include "module/registry_tree_apply.h"
#include "registration_fixture.h"

namespace tessarine::testing {
namespace {

constexpr HRESULT kPathTooLong = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
constexpr HRESULT kCantLoadLibrary = static_cast<HRESULT>(0x80029C4A);

struct ClassEntries {
  std::string name, versionedProgId, progId, classId, threadingModel;
};
const ClassEntries kClasses[] = {
    {"Printers Object", "Tessarine.Printers.1", "Tessarine.Printers",
     "{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}", "apartment"},
    {"Security Object", "Tessarine.Security.1", "Tessarine.Security",
     "{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}", "neutral"},
};
const std::string kAppIdText = "{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}";

// The whole store after a registration, as RegistryDouble::Dump writes it.
std::string RegisteredStore(const std::string& serverKey = "InprocServer32") {
  const std::string path = "C:\\Program Files\\Tessarine\\Tessarine.dll";
  std::vector<std::string> lines = {
      "HKCR",
      "HKCR\\AppID",
      "HKCR\\AppID\\" + kAppIdText + " = Tessarine",
      "HKCR\\AppID\\Tessarine.DLL",
      "HKCR\\AppID\\Tessarine.DLL [AppID] = " + kAppIdText,
      "HKCR\\CLSID",
  };
  for (const auto& c : kClasses) {
    const std::string key = "HKCR\\CLSID\\" + c.classId;
    lines.insert(lines.end(), {
                                  key + " = " + c.name,
                                  key + " [AppID] = " + kAppIdText,
                                  key + "\\" + serverKey + " = " + path,
                                  key + "\\" + serverKey + " [ThreadingModel] = " + c.threadingModel,
                                  key + "\\ProgID = " + c.versionedProgId,
                                  key + "\\Programmable",
                                  key + "\\TypeLib = " + kAppIdText,
                                  key + "\\VersionIndependentProgID = " + c.progId,
                                  "HKCR\\" + c.progId + " = " + c.name,
                                  "HKCR\\" + c.progId + "\\CLSID = " + c.classId,
                                  "HKCR\\" + c.progId + "\\CurVer = " + c.versionedProgId,
                                  "HKCR\\" + c.versionedProgId + " = " + c.name,
                                  "HKCR\\" + c.versionedProgId + "\\CLSID = " + c.classId,
                              });
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

const std::string kEmptyAfterRemoval = "HKCR\nHKCR\\AppID\nHKCR\\CLSID\n";

TEST_F(RegistrationTest, RegisterWritesTheAppIdEntriesBothClassTreesAndTheTypeLibrary) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  EXPECT_EQ(registry_.Dump(), RegisteredStore());
  ASSERT_EQ(libraries_.registrations.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(libraries_.registrations[0].libraryId, LIBID_Tessarine));
  EXPECT_EQ(libraries_.registrations[0].path, kModulePath);
  EXPECT_EQ(libraries_.registrations[0].helpDirectory, u"C:\\Program Files\\Tessarine\\");
}

TEST_F(RegistrationTest, WritesInOrderAppIdThenPrintersThenSecurityThenTheTypeLibrary) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  std::vector<std::string> order;
  for (const auto& call : log_.Calls()) {
    for (const char* mark : {"HKCR\\AppID\\Tessarine.DLL:AppID", "HKCR\\Tessarine.Printers.1:",
                             "HKCR\\Tessarine.Security.1:", "RegisterTypeLib("})
      if (call.find(mark) != std::string::npos && call.rfind("RegOpen", 0) != 0) order.push_back(mark);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "HKCR\\AppID\\Tessarine.DLL:AppID",
                       "HKCR\\Tessarine.Printers.1:", "HKCR\\Tessarine.Security.1:", "RegisterTypeLib("}));
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameStoreAsOnce) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  ASSERT_EQ(module::RegisterServer(), S_OK);
  EXPECT_EQ(registry_.Dump(), RegisteredStore());
  EXPECT_EQ(libraries_.registrations.size(), 1u);
}

TEST_F(RegistrationTest, AStaleSubkeyUnderTheClassKeyGoesAndOneUnderTheProgIdStays) {
  registry_.SetValue(std::u16string(kPrintersKey) + u"\\Stale\\Deeper", u"", u"old");
  registry_.AddKey(std::u16string(kPrintersKey) + u"\\Programmable\\Stale");
  registry_.AddKey(std::u16string(kPrintersKey) + u"\\" + std::u16string(255, u'n'));  // the longest name
  registry_.AddKey(u"Tessarine.Printers\\Kept");
  ASSERT_EQ(module::RegisterServer(), S_OK);
  EXPECT_FALSE(registry_.HasKey(std::u16string(kPrintersKey) + u"\\Stale"));
  EXPECT_FALSE(registry_.HasKey(std::u16string(kPrintersKey) + u"\\Programmable\\Stale"));
  EXPECT_FALSE(registry_.HasKey(std::u16string(kPrintersKey) + u"\\" + std::u16string(255, u'n')));
  EXPECT_TRUE(registry_.HasKey(u"Tessarine.Printers\\Kept"));
  EXPECT_EQ(registry_.Value(std::u16string(kPrintersKey) + u"\\InprocServer32", u"threadingmodel"),
            u"apartment");
}

TEST_F(RegistrationTest, AnExecutableModuleRegistersItsLocalServerKey) {
  image_.executableType = 0x4550;
  ASSERT_EQ(module::RegisterServer(), S_OK);
  EXPECT_EQ(registry_.Dump(), RegisteredStore("LocalServer32"));
}

TEST_F(RegistrationTest, UnregisterRemovesEverythingButTheClsidAndAppIdKeys) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  ASSERT_EQ(module::UnregisterServer(), S_OK);
  EXPECT_EQ(registry_.Dump(), kEmptyAfterRemoval);
  EXPECT_TRUE(libraries_.registrations.empty());
  EXPECT_EQ(CallsOf("UnRegisterTypeLib"),
            (std::vector<std::string>{"UnRegisterTypeLib(" + kAppIdText + ",1.0,1033,1)"}));
}

TEST_F(RegistrationTest, UnregisterRemovesProgIdsThenTheServerKeyThenTheClassKey) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  log_.Reset();
  ASSERT_EQ(module::UnregisterServer(), S_OK);
  std::vector<std::string> deleted;
  for (const auto& call : CallsOf("RegDeleteKeyW"))
    if (call.find("Security") == std::string::npos && call.find("B2D7F041") == std::string::npos &&
        call.find("AppID") == std::string::npos)
      deleted.push_back(call.substr(std::string("RegDeleteKeyW(").size()));
  const std::string key = "HKCR\\CLSID\\" + kClasses[0].classId;
  EXPECT_EQ(deleted, (std::vector<std::string>{
                         "HKCR\\Tessarine.Printers.1\\CLSID)",
                         "HKCR\\Tessarine.Printers.1)",
                         "HKCR\\Tessarine.Printers\\CLSID)",
                         "HKCR\\Tessarine.Printers\\CurVer)",
                         "HKCR\\Tessarine.Printers)",
                         key + "\\InprocServer32)",
                         key + "\\ProgID)",
                         key + "\\VersionIndependentProgID)",
                         key + "\\Programmable)",
                         key + "\\TypeLib)",
                         key + ")",
                     }));
}

TEST_F(RegistrationTest, UnregisterOfWhatWasNeverRegisteredSkipsToTheTypeLibrary) {
  ASSERT_EQ(module::UnregisterServer(), S_OK);
  EXPECT_EQ(log_.CountOf("RegDeleteKeyW"), 0u);
  EXPECT_EQ(log_.CountOf("RegDeleteValueW"), 0u);
  EXPECT_EQ(log_.CountOf("UnRegisterTypeLib"), 1u);
  EXPECT_EQ(registry_.Dump(), "HKCR\n");
}

TEST_F(RegistrationTest, UnregisterKeepsOtherClassesUnderClsidAndAppId) {
  registry_.SetValue(u"CLSID\\{00000000-1111-2222-3333-444444444444}", u"", u"Other");
  registry_.SetValue(u"AppID\\Other.DLL", u"AppID", u"{other}");
  ASSERT_EQ(module::RegisterServer(), S_OK);
  ASSERT_EQ(module::UnregisterServer(), S_OK);
  EXPECT_EQ(
      registry_.Dump(),
      "HKCR\nHKCR\\AppID\nHKCR\\AppID\\Other.DLL\nHKCR\\AppID\\Other.DLL [AppID] = {other}\nHKCR\\CLSID\n"
      "HKCR\\CLSID\\{00000000-1111-2222-3333-444444444444} = Other\n");
}

struct PathCase {
  std::size_t length;
  HRESULT result;
};

class RegistrationModulePath : public RegistrationTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(RegistrationModulePath, APathOf260CharactersOrMoreFailsBeforeAnythingIsWritten) {
  std::u16string path = u"C:\\";
  path += std::u16string(GetParam().length - 3 - 4, u'd');
  path += u".dll";
  image_.path = path;
  image_.AddResource(path, u"REGISTRY", 101, kAppIdEntriesText);
  libraries_.AddLibraryFile(path, LIBID_Tessarine);
  EXPECT_EQ(module::RegisterServer(), GetParam().result);
  if (FAILED(GetParam().result)) {
    EXPECT_FALSE(WroteAnything());
    EXPECT_EQ(log_.CountOf("RegOpenKeyExW"), 0u);
    EXPECT_EQ(module::UnregisterServer(), GetParam().result);
    EXPECT_FALSE(WroteAnything());
  } else {
    EXPECT_EQ(registry_.Value(std::u16string(kPrintersKey) + u"\\InprocServer32"), path);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RegistrationModulePath,
                         ::testing::Values(PathCase{259, S_OK}, PathCase{260, kPathTooLong},
                                           PathCase{261, kPathTooLong}, PathCase{1000, kPathTooLong}));

TEST_F(RegistrationTest, AFailedModulePathGivesTheLastErrorAsStatus) {
  log_.FailCall("GetModuleFileNameW");
  EXPECT_EQ(module::RegisterServer(), kAccessDenied);
  EXPECT_FALSE(WroteAnything());
}

TEST_F(RegistrationTest, AModulePathFailureThatLeavesNoErrorCodeStillFails) {
  image_.failSilently = true;
  messages_.SetLastError(0);
  log_.FailCall("GetModuleFileNameW");
  EXPECT_EQ(module::RegisterServer(), E_FAIL);
  EXPECT_FALSE(WroteAnything());
}

TEST_F(RegistrationTest, WithoutALibraryInTheModuleTheTlbBesideItIsRegistered) {
  TypeLibrariesDouble libraries(log_);
  libraries.AddLibraryFile(u"C:\\Program Files\\Tessarine\\Tessarine.tlb", LIBID_Tessarine);
  platform::Services s;
  s.typeLibraries = &libraries;
  platform::ScopedServices use(s);
  ASSERT_EQ(module::RegisterServer(), S_OK);
  ASSERT_EQ(libraries.registrations.size(), 1u);
  EXPECT_EQ(libraries.registrations[0].path, u"C:\\Program Files\\Tessarine\\Tessarine.tlb");
  EXPECT_EQ(libraries.registrations[0].helpDirectory, u"C:\\Program Files\\Tessarine\\");
  ASSERT_EQ(module::UnregisterServer(), S_OK);
  EXPECT_TRUE(libraries.registrations.empty());
  EXPECT_EQ(libraries.LiveLibraries(), 0);
}

TEST_F(RegistrationTest, WithNoLoadableLibraryTheClassTreesStayAndTheLoadFailureIsTheResult) {
  TypeLibrariesDouble libraries(log_);
  platform::Services s;
  s.typeLibraries = &libraries;
  platform::ScopedServices use(s);
  EXPECT_EQ(module::RegisterServer(), kCantLoadLibrary);
  EXPECT_EQ(registry_.Dump(), RegisteredStore());
  EXPECT_EQ(CallsOf("LoadTypeLib"), (std::vector<std::string>{
                                        "LoadTypeLib(C:\\Program Files\\Tessarine\\Tessarine.dll)",
                                        "LoadTypeLib(C:\\Program Files\\Tessarine\\Tessarine.tlb)",
                                    }));
}

TEST_F(RegistrationTest, TheHelpDirectoryIsCutAfterTheLastSeparatorOfAnyKind) {
  struct Case {
    std::u16string path, helpDirectory;
  };
  for (const Case& c : {Case{u"D:Tessarine.dll", u"D:"}, Case{u"C:\\a/b/Tessarine.dll", u"C:\\a/b/"},
                        Case{u"Tessarine.dll", u""}}) {
    TypeLibrariesDouble libraries(log_);
    libraries.AddLibraryFile(c.path, LIBID_Tessarine);
    image_.path = c.path;
    platform::Services s;
    s.typeLibraries = &libraries;
    platform::ScopedServices use(s);
    image_.AddResource(c.path, u"REGISTRY", 101, kAppIdEntriesText);
    ASSERT_EQ(module::RegisterServer(), S_OK);
    ASSERT_EQ(libraries.registrations.size(), 1u);
    EXPECT_EQ(libraries.registrations[0].helpDirectory, c.helpDirectory) << Narrow(c.path.c_str());
  }
}

TEST_F(RegistrationTest, AReplacementThatCannotBeFilledFailsTheClassTree) {
  static constexpr std::uint32_t kEntries[] = {
      core::TreeEntry(core::TreeEntryKind::Root, 0), core::TreeEntry(core::TreeEntryKind::Key, 1),
      core::TreeEntry(core::TreeEntryKind::Value, 0, 2), core::TreeEntry(core::TreeEntryKind::End)};
  for (const char16_t* bad : {u"%NOSUCHNAME%", u"%MODULE", u"%ABCDEFGHIJKLMNOPQRSTUVWXYZ012345%"}) {
    const core::TreeString strings[] = {{u"", false}, {u"Key", false}, {bad, true}};
    const core::RegistryTree tree{kEntries, strings};
    EXPECT_EQ(module::UpdateClassRegistry(tree, u"Name", true), E_FAIL) << Narrow(bad);
  }
}

TEST_F(RegistrationTest, ATreeWithoutARootOrWhoseRootNeverEndsFails) {
  using K = core::TreeEntryKind;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> entries;
  };
  const Case cases[] = {
      {"no root", {core::TreeEntry(K::Key, 1), core::TreeEntry(K::End)}},
      {"the root's contents never end", {core::TreeEntry(K::Root, 0), core::TreeEntry(K::Key, 1)}},
      {"a missing key's contents never end",
       {core::TreeEntry(K::Root, 0), core::TreeEntry(K::Key, 2), core::TreeEntry(K::Begin),
        core::TreeEntry(K::Key, 2)}},
  };
  const core::TreeString strings[] = {{u"", false}, {u"Key", false}, {u"Other", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::RegistryTree tree{c.entries, strings};
    EXPECT_EQ(module::UpdateClassRegistry(tree, u"Name", false), E_FAIL);
    EXPECT_EQ(module::UpdateClassRegistry(tree, u"Name", true), E_FAIL);
    if (c.entries[0] != core::TreeEntry(K::Root, 0)) {
      EXPECT_FALSE(WroteAnything());
    }
  }
}

TEST_F(RegistrationTest, EachRootOfAScriptWritesAndRemovesUnderItsOwnPredefinedKey) {
  struct Case {
    const char16_t* root;
    std::string shown;
  };
  for (const Case& c : {Case{u"HKEY_CLASSES_ROOT", "HKCR"}, Case{u"HKEY_CURRENT_USER", "HKCU"},
                        Case{u"HKEY_LOCAL_MACHINE", "HKLM"}, Case{u"HKEY_USERS", "HKU"}}) {
    SCOPED_TRACE(c.shown);
    core::OwnedRegistryTree tree;
    ASSERT_EQ(
        core::ParseAppIdScript(u"root " + std::u16string(c.root) + u" {\n key Tessarine = v\n}\n", tree),
        S_OK);
    const core::ReplacementMap map;
    log_.Reset();
    ASSERT_EQ(module::WriteRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
    EXPECT_EQ(CallsOf("RegSetValueExW"),
              std::vector<std::string>{"RegSetValueExW(" + c.shown + "\\Tessarine:)"});
    ASSERT_EQ(module::RemoveRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
    EXPECT_EQ(CallsOf("RegDeleteKeyW"),
              std::vector<std::string>{"RegDeleteKeyW(" + c.shown + "\\Tessarine)"});
  }
}

// Skipping the contents of a missing key must count the keys with contents inside it, or the
// removal goes on one level too high and takes a key of the same name there.
TEST_F(RegistrationTest, RemovalSkipsAMissingKeyWithNestedContentsAndStaysAtItsLevel) {
  core::OwnedRegistryTree tree;
  ASSERT_EQ(core::ParseAppIdScript(u"root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key Gone {\n"
                                   u"   key Inner {\n    value a = b\n   }\n  }\n  key Present\n }\n}\n",
                                   tree),
            S_OK);
  registry_.AddKey(u"AppID\\Present");
  registry_.AddKey(u"Present");
  ASSERT_EQ(module::RemoveRegistryTree(tree.View(), core::ReplacementMap(), module::TreeRules::AppIdEntries),
            S_OK);
  EXPECT_FALSE(registry_.HasKey(u"AppID\\Present"));
  EXPECT_TRUE(registry_.HasKey(u"Present"));
  EXPECT_TRUE(registry_.HasKey(u"AppID"));
}

// A key that another uninstaller removes between its opening and its deletion counts as removed,
// whichever of the two "not found" codes the store gives.
TEST_F(RegistrationTest, AKeyThatVanishesDuringUnregistrationCountsAsRemoved) {
  for (const LONG code : {2L, 3L}) {  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
    for (const char* call : {"RegOpenKeyExW", "RegDeleteKeyW"}) {
      ASSERT_EQ(module::RegisterServer(), S_OK);
      log_.Reset();
      ASSERT_EQ(module::UnregisterServer(), S_OK);
      const std::size_t calls = log_.CountOf(call);
      for (std::size_t occurrence = 1; occurrence <= calls; ++occurrence) {
        ASSERT_EQ(module::RegisterServer(), S_OK);
        log_.Reset();
        registry_.failureCode = code;
        log_.FailCall(call, static_cast<int>(occurrence));
        EXPECT_EQ(module::UnregisterServer(), S_OK) << call << " #" << occurrence << " gives " << code;
        registry_.failureCode = 5;
      }
    }
  }
}

TEST_F(RegistrationTest, AReplacedAppIdKeyWithASubkeyIsWrittenAndRemovedAgain) {
  core::OwnedRegistryTree tree;
  ASSERT_EQ(core::ParseAppIdScript(u"root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key Tessarine replace {\n"
                                   u"   key Inner = x\n   value v = y\n  }\n }\n}\n",
                                   tree),
            S_OK);
  const core::ReplacementMap map;
  ASSERT_EQ(module::WriteRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
  ASSERT_EQ(registry_.Value(u"AppID\\Tessarine\\Inner"), u"x");
  ASSERT_EQ(module::RemoveRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
  EXPECT_EQ(registry_.Dump(), "HKCR\nHKCR\\AppID\n");
}

// A keep mark holds for its own key only, and a named value goes from the key whose contents
// hold it, not from the key named just before it.
TEST_F(RegistrationTest, AppIdRemovalKeepsOnlyTheMarkedKeyAndDeletesAValueFromItsOwnKey) {
  core::OwnedRegistryTree tree;
  ASSERT_EQ(core::ParseAppIdScript(u"root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key Kept keep\n"
                                   u"  key Gone = a\n  value v = b\n }\n}\n",
                                   tree),
            S_OK);
  const core::ReplacementMap map;
  ASSERT_EQ(module::WriteRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
  ASSERT_EQ(module::RemoveRegistryTree(tree.View(), map, module::TreeRules::AppIdEntries), S_OK);
  EXPECT_EQ(registry_.Dump(), "HKCR\nHKCR\\AppID\nHKCR\\AppID\\Kept\n");
}

TEST_F(RegistrationTest, AFailedAppIdWriteIsTakenBackAndEndsRegistration) {
  log_.FailCall("RegSetValueExW", 2);  // the AppID value of Tessarine.DLL
  EXPECT_EQ(module::RegisterServer(), kAccessDenied);
  EXPECT_EQ(registry_.Dump(), "HKCR\nHKCR\\AppID\n");
  EXPECT_EQ(log_.CountOf("RegisterTypeLib"), 0u);
}

TEST_F(RegistrationTest, AnAppIdScriptWithAnUnknownReplacementIsTakenBack) {
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"a key's name", "root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key %APPID% = x\n  key %NOPE%\n }\n}\n"},
      {"a value's name inside a key that was written",
       "root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key Aaa {\n   value %NOPE% = x\n  }\n }\n}\n"},
      {"a key's name inside a key that was written",
       "root HKEY_CLASSES_ROOT {\n key AppID keep {\n  key Aaa {\n   key %NOPE%\n  }\n }\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleImageDouble image(log_);
    image.AddResource(kModulePath, u"REGISTRY", 101, c.script);
    platform::Services s;
    s.moduleImage = &image;
    platform::ScopedServices use(s);
    EXPECT_EQ(module::RegisterServer(), E_FAIL);
    EXPECT_EQ(registry_.Dump(), "HKCR\nHKCR\\AppID\n");
  }
}

TEST_F(RegistrationTest, AnAppIdKeyThatRefusesWritingIsOpenedForReadingBeforeItIsCreated) {
  registry_.AddKey(u"AppID");
  registry_.readOnlyKeys = {u"AppID"};
  ASSERT_EQ(module::WriteAppIdEntries(), S_OK);
  EXPECT_EQ(CallsOf("RegOpenKeyExW").at(0), "RegOpenKeyExW(HKCR\\AppID)");
  EXPECT_EQ(CallsOf("RegOpenKeyExW").at(1), "RegOpenKeyExW(HKCR\\AppID)");
  for (const auto& call : CallsOf("RegCreateKeyExW")) EXPECT_NE(call, "RegCreateKeyExW(HKCR\\AppID)");
  EXPECT_EQ(registry_.Value(u"AppID\\Tessarine.DLL", u"AppID"), u"{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}");
}

TEST_F(RegistrationTest, AppIdRemovalFailsOnAListedKeyThatHasSubkeysOfItsOwn) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  registry_.AddKey(u"AppID\\Tessarine.DLL\\Extra");
  EXPECT_EQ(module::UnregisterServer(), kAccessDenied);
  EXPECT_TRUE(registry_.HasKey(u"AppID\\Tessarine.DLL\\Extra"));
  EXPECT_FALSE(registry_.Value(u"AppID\\Tessarine.DLL", u"AppID").has_value());
}

TEST_F(RegistrationTest, AppIdRemovalToleratesAMissingValue) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  registry_.AddKey(u"AppID\\Tessarine.DLL");
  ASSERT_EQ(module::RemoveAppIdEntries(), S_OK);
  ASSERT_EQ(module::RemoveAppIdEntries(), S_OK);
  EXPECT_EQ(registry_.Subkeys(u"AppID"), std::vector<std::u16string>{});
}

struct ResourceFailure {
  const char* call;
  HRESULT result;
};

class RegistrationResource : public RegistrationTest,
                             public ::testing::WithParamInterface<ResourceFailure> {};

TEST_P(RegistrationResource, AFailedReadOfTheAppIdScriptGivesTheLastErrorBeforeAnythingIsWritten) {
  log_.FailCall(GetParam().call);
  EXPECT_EQ(module::RegisterServer(), GetParam().result);
  EXPECT_FALSE(WroteAnything());
}

INSTANTIATE_TEST_SUITE_P(Calls, RegistrationResource,
                         ::testing::Values(ResourceFailure{"LoadLibraryExW", kAccessDenied},
                                           ResourceFailure{"FindResourceW", kAccessDenied},
                                           ResourceFailure{"LoadResource", kAccessDenied},
                                           ResourceFailure{"MultiByteToWideChar", HRESULT_FROM_WIN32(1113)}));

TEST_F(RegistrationTest, AModuleWithoutTheScriptResourceFails) {
  ModuleImageDouble image(log_);
  image.AddResource(kModulePath, u"REGISTRY", 102, "x");
  platform::Services s;
  s.moduleImage = &image;
  platform::ScopedServices use(s);
  EXPECT_EQ(module::RegisterServer(), HRESULT_FROM_WIN32(1814));  // ERROR_RESOURCE_NAME_NOT_FOUND
  EXPECT_FALSE(WroteAnything());
}

TEST_F(RegistrationTest, AFailedIdentifierTextFailsTheClassTreeBeforeItIsWritten) {
  log_.FailCall("StringFromCLSID");
  EXPECT_EQ(module::UpdatePrintersRegistry(true), E_OUTOFMEMORY);
  EXPECT_FALSE(WroteAnything());
}

TEST_F(RegistrationTest, TheFirstFailingStepEndsRegistrationAndWhatWasWrittenStays) {
  log_.FailCall("RegSetValueExW", 3 + 8);  // the AppID entries take 2, Printers' third value fails
  EXPECT_EQ(module::RegisterServer(), kAccessDenied);
  EXPECT_TRUE(registry_.HasKey(u"AppID\\Tessarine.DLL"));
  EXPECT_EQ(registry_.Value(u"Tessarine.Printers", u""), u"Printers Object");
  EXPECT_FALSE(registry_.HasKey(u"Tessarine.Security.1"));
  EXPECT_EQ(log_.CountOf("LoadTypeLib"), 0u);
}

TEST_F(RegistrationTest, TheFirstFailingStepEndsUnregistration) {
  ASSERT_EQ(module::RegisterServer(), S_OK);
  log_.Reset();
  log_.FailCall("UnRegisterTypeLib");
  EXPECT_EQ(module::UnregisterServer(), kCantLoadLibrary);
  EXPECT_TRUE(registry_.HasKey(u"AppID\\Tessarine.DLL"));
  EXPECT_FALSE(registry_.HasKey(u"Tessarine.Security"));
}

// Every call of a registration and of an unregistration fails in turn: each run ends with a
// failure or completes, and leaves no key, file, text or library behind.
TEST_F(RegistrationTest, EveryFailurePointReleasesWhatItHeld) {
  for (bool registering : {true, false}) {
    std::size_t calls = 0;
    {
      if (!registering) {
        ASSERT_EQ(module::RegisterServer(), S_OK);
      }
      log_.Reset();
      ASSERT_EQ(registering ? module::RegisterServer() : module::UnregisterServer(), S_OK);
      calls = log_.Count();
    }
    for (std::size_t index = 0; index < calls; ++index) {
      if (!registering) {
        ASSERT_EQ(module::RegisterServer(), S_OK);
      }
      log_.Reset();
      log_.FailAtIndex(index);
      const HRESULT result = registering ? module::RegisterServer() : module::UnregisterServer();
      if (log_.FailuresInjected() != 0 && result == S_OK) {
        // Only calls whose failure the rules forgive may pass: closing a key, freeing, the
        // executable-type query, an open that falls back to creating.
        const std::string name = log_.Names()[index];
        EXPECT_TRUE(name == "RegCloseKey" || name == "FreeLibrary" || name == "CoTaskMemFree" ||
                    name == "SHGetFileInfoW" || name == "LockResource" || name == "RegOpenKeyExW" ||
                    name == "ReleaseTLibAttr" || name == "GetLibAttr" || name == "RegDeleteValueW" ||
                    name == "SysFreeString")
            << "index " << index << ": " << name;
      }
      EXPECT_EQ(registry_.OpenHandles(), 0) << index;
      EXPECT_EQ(image_.LoadedFiles(), 0) << index;
      EXPECT_EQ(image_.LiveTaskTexts(), 0) << index;
      EXPECT_EQ(libraries_.LiveLibraries(), 0) << index;
      EXPECT_EQ(automation_.LiveStrings(), 0) << index;
    }
  }
}

}  // namespace
}  // namespace tessarine::testing
