// The real module loaded and unloaded by a client on its own, without the object system, which
// keeps the modules it loads: what the module leaves behind when the client lets it go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "automation/interfaces.h"
#include "module_loader.h"

namespace tessarine::testing {
namespace {

// Registers the module in a registry store of its own, uses the type information of both
// classes (the cached kind, which the module keeps until it ends), releases everything,
// unregisters and unloads the module, and ends the process. Each step that goes wrong ends it
// with a code of its own; a clean end is 0.
[[noreturn]] void UseTypeInformationAndUnload(const std::string& store) {
  setenv("TESSARINE_REGISTRY", store.c_str(), 1);
  {
    LoadedModule module(ModulePath());
    auto getClassObject = reinterpret_cast<GetClassObjectEntry>(module.Entry("DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowEntry>(module.Entry("DllCanUnloadNow"));
    auto registerServer = reinterpret_cast<RegistrationEntry>(module.Entry("DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<RegistrationEntry>(module.Entry("DllUnregisterServer"));
    if (!getClassObject || !canUnloadNow || !registerServer || !unregisterServer) std::_Exit(3);
    if (registerServer() != S_OK) std::_Exit(4);
    for (const CLSID* clsid : {&CLSID_Printers, &CLSID_Security}) {
      IClassFactory* factory = nullptr;
      if (getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
        std::_Exit(5);
      IDispatch* object = nullptr;
      const HRESULT made = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
      factory->Release();
      if (made != S_OK) std::_Exit(6);
      ITypeInfo* info = nullptr;
      if (object->GetTypeInfo(0, 0, &info) != S_OK || info == nullptr) std::_Exit(7);
      info->Release();
      IProvideClassInfo* classInfo = nullptr;
      if (object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&classInfo)) != S_OK)
        std::_Exit(8);
      if (classInfo->GetClassInfo(&info) != S_OK || info == nullptr) std::_Exit(9);
      info->Release();
      classInfo->Release();
      object->Release();
    }
    if (unregisterServer() != S_OK) std::_Exit(10);
    if (canUnloadNow() != S_OK) std::_Exit(11);
  }
  std::exit(0);
}

TEST(ModuleUnload, ProcessEndsCleanlyAfterTheClientUnloadsAModuleWhoseTypeInformationItUsed) {
  char folder[] = "/tmp/tessarine-unload-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string store = std::string(folder) + "/registry.db";
  EXPECT_EXIT(UseTypeInformationAndUnload(store), ::testing::ExitedWithCode(0), "");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

}  // namespace tessarine::testing
