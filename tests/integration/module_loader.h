// Loads the real module as a client would and finds its exported entry points.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

namespace tessarine::testing {

using GetClassObjectEntry = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowEntry = HRESULT(STDMETHODCALLTYPE*)();
using DllMainEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
using RegistrationEntry = HRESULT(STDMETHODCALLTYPE*)();

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  HMODULE handle() const { return handle_; }
  void* Entry(const char* name) const;  // null when the module does not export it
  std::string error() const { return error_; }

 private:
  HMODULE handle_ = nullptr;
  std::string error_;
};

// The module loaded and registered, for a suite of tests that create its objects by name; it is
// unregistered again, and let go, at the end.
class RegisteredModule {
 public:
  explicit RegisteredModule(const std::string& path) : module_(path) {
    auto reg = reinterpret_cast<RegistrationEntry>(module_.Entry("DllRegisterServer"));
    registered_ = reg != nullptr && reg() == S_OK;
  }
  ~RegisteredModule() {
    auto unreg = reinterpret_cast<RegistrationEntry>(module_.Entry("DllUnregisterServer"));
    if (registered_ && unreg != nullptr) unreg();
  }
  RegisteredModule(const RegisteredModule&) = delete;
  RegisteredModule& operator=(const RegisteredModule&) = delete;

  bool registered() const { return registered_; }
  std::string error() const { return module_.error(); }

 private:
  LoadedModule module_;
  bool registered_ = false;
};

// The path of the module, as the test's command line gives it.
const std::string& ModulePath();

// How many handles the process holds open: its kernel object handles on Windows, its file
// descriptors elsewhere.
std::size_t OpenHandleCount();

}  // namespace tessarine::testing
