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

// Every handle value that names an open handle (Wine's GetProcessHandleCount answers 0). Handle
// values are multiples of 4; a test process holds far fewer than the range tried.
std::size_t OpenHandleCount() {
  std::size_t count = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace tessarine::testing
