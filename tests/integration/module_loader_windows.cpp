#include <string>

#include "module_loader.h"

namespace tessarine::testing {

LoadedModule::LoadedModule(const std::string& path) {
  handle_ = ::LoadLibraryA(path.c_str());
  if (handle_ == nullptr) error_ = "LoadLibrary failed with " + std::to_string(::GetLastError());
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) ::FreeLibrary(handle_);
}

void* LoadedModule::Entry(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(::GetProcAddress(handle_, name)) : nullptr;
}

}  // namespace tessarine::testing
