#include <dlfcn.h>

#include "module_loader.h"

namespace tessarine::testing {

LoadedModule::LoadedModule(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedModule::Entry(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace tessarine::testing
