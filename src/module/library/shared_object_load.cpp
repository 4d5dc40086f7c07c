// The shared library's start on Linux: no loader calls DllMain here, so the library records
// its own handle when it is loaded, and exports DllMain for a host that wants to ask whether
// the start succeeded.
#include <dlfcn.h>

#include "module/entry_points.h"
#include "module/module_state.h"

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return tessarine::module::LoaderNotification(instance, reason, reserved);
}

namespace {

// The library's own handle, as dlopen gives it: the form the module-image service takes for a
// module (GetModuleFileNameW, FindResourceW).
__attribute__((constructor)) void RecordInstance() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RecordInstance), &info) == 0 || info.dli_fname == nullptr) return;
  void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return;
  // The handle stays valid while the library is loaded; the reference NOLOAD took is not kept,
  // or the library could never be unloaded.
  dlclose(handle);
  tessarine::module::SetInstance(handle);
}

}  // namespace
