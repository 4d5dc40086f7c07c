// Late-bound calls as a script makes them: objects made through their class objects, over the
// spooler and logon doubles, with the module's own file as the type library's home. The type
// library can be registered for a test (in the in-memory registry on POSIX, in the machine's
// registry under Windows, which tests may only change in a Wine prefix of their own).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "automation/interfaces.h"
#include "double/logon_double.h"
#include "double/registry_double.h"
#include "listing_fixture.h"
#include "module/entry_points.h"
#include "module/module_state.h"
#include "platform/automation.h"
#include "platform/module_image.h"
#include "platform/type_libraries.h"

#ifndef TESSARINE_MODULE_FILE
#error "the build names the module's file"
#endif

namespace tessarine::testing {

// The module's file in the platform's own form of path.
inline std::vector<WCHAR> ModuleFile() {
  std::vector<WCHAR> path;
  for (const char* p = TESSARINE_MODULE_FILE; *p; ++p) path.push_back(static_cast<WCHAR>(*p));
  path.push_back(0);
  return path;
}

// True where the registry behind the type-library service is the machine's own.
inline constexpr bool kMachineRegistry = TESSARINE_WINDOWS_FORMS != 0;

inline bool MayRegister() {
  return !kMachineRegistry || std::getenv("TESSARINE_PRIVATE_WINEPREFIX") != nullptr;
}

// Owns one interface pointer.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() { reset(); }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class DispatchFixture : public ListingFixture {
 protected:
  DispatchFixture() {
    platform::Services s;
    s.registry = &registry;
    s.logonService = &logon;
    use_.emplace(s);
  }

  void SetUp() override {
    module::Terminate();
    module::Start();
    ASSERT_FALSE(module::InitialisationFailed());
    moduleFile_ = ModuleFile();
    moduleHandle_ = platform::moduleImage().LoadLibraryExW(moduleFile_.data(), nullptr, 0);
    ASSERT_NE(moduleHandle_, nullptr) << "the module's file is built before the tests";
    module::SetInstance(static_cast<HINSTANCE>(moduleHandle_));
    SetPrinters({u"Alpha", u"Beta"});
    spooler.printers[0].attributes = 0x4;  // PRINTER_ATTRIBUTE_DEFAULT
    profile.SetDevice(u"Alpha,winspool,Ne00:");
    logon.AddAccount("alice", "secret");
  }

  void TearDown() override {
    if (registered_) Unregister();
    printers_.reset();
    security_.reset();
    module::Terminate();
    module::SetInstance(nullptr);
    module::Start();
    if (moduleHandle_) platform::moduleImage().FreeLibrary(moduleHandle_);
  }

  // Registers the library that the module's file carries, as registration does.
  void Register() {
    Ptr<ITypeLib> library;
    ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile_.data(), library.put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    system_ = attributes->syskind;
    library->ReleaseTLibAttr(attributes);
    ASSERT_EQ(platform::typeLibraries().RegisterTypeLib(library.get(), moduleFile_.data(), nullptr), S_OK);
    registered_ = true;
  }
  void Unregister() {
    EXPECT_EQ(platform::typeLibraries().UnRegisterTypeLib(LIBID_Tessarine, 1, 0, 0x409, system_), S_OK);
    registered_ = false;
  }

  IDispatch* Printers() {
    if (!printers_) Create(CLSID_Printers, printers_);
    return printers_.get();
  }
  IDispatch* Security() {
    if (!security_) Create(CLSID_Security, security_);
    return security_.get();
  }

  const WCHAR* moduleFile() const { return moduleFile_.data(); }

  CallLog registryLog;  // its own, so the registry calls stay out of the log the tests read
  RegistryDouble registry{registryLog};
  LogonDouble logon{log};

 private:
  static void Create(REFCLSID clsid, Ptr<IDispatch>& object) {
    Ptr<IClassFactory> factory;
    ASSERT_EQ(module::GetClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.putVoid()), S_OK);
  }

  std::optional<platform::ScopedServices> use_;
  std::vector<WCHAR> moduleFile_;
  HMODULE moduleHandle_ = nullptr;
  bool registered_ = false;
  SYSKIND system_ = SYS_WIN32;
  Ptr<IDispatch> printers_;
  Ptr<IDispatch> security_;
};

// Variants a test builds and owns.
class Args {
 public:
  // Room reserved up front: tests keep references to the variants they add.
  Args() { values_.reserve(16); }
  ~Args() {
    for (VARIANT& v : values_) platform::automation().VariantClear(&v);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  VARIANT& Add() {
    values_.emplace_back();
    platform::automation().VariantInit(&values_.back());
    return values_.back();
  }
  std::vector<VARIANT>& values() { return values_; }

 private:
  std::vector<VARIANT> values_;
};

inline BSTR Bstr(const char16_t* text) {
  std::vector<WCHAR> wide;
  for (const char16_t* p = text; *p; ++p) wide.push_back(static_cast<WCHAR>(*p));
  return platform::automation().SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace tessarine::testing
