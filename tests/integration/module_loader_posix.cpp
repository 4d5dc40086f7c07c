#include <dlfcn.h>

#include <filesystem>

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

std::size_t OpenHandleCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count - 1;  // the listing's own descriptor
}

}  // namespace tessarine::testing
