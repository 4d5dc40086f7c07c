// The module-image service while other threads of the process load and unload libraries: the
// loader changes its list of modules under its own lock, and a handle is looked up in that list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/module_image.h"

namespace tessarine::testing {
namespace {

// A small library of the C library's own that no test program links.
constexpr const char* kOtherLibrary = "libanl.so.1";

// A lookup that reads an unloaded library's freed record shows under AddressSanitizer (the
// linux preset). ThreadSanitizer does not see the loader's lock, which is taken inside the
// dynamic loader, so it reports the reads under that lock as races too.
TEST(ModuleImageThreads, LooksHandlesUpWhileAnotherThreadUnloadsALibrary) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the loader's lock is invisible to ThreadSanitizer";
#endif
  void* probe = dlopen(kOtherLibrary, RTLD_NOW | RTLD_LOCAL);
  if (probe == nullptr) GTEST_SKIP() << kOtherLibrary << " is not installed";
  dlclose(probe);

  // The loader's own lock keeps its list whole while it changes; a lookup that walks the list
  // without it meets the record of a library that was just unloaded.
  constexpr int kUnloads = 20000;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < kUnloads; ++i) {
      if (void* library = dlopen(kOtherLibrary, RTLD_NOW | RTLD_LOCAL)) dlclose(library);
    }
    done.store(true);
  });
  // A handle that names no module: every lookup walks the whole list of modules.
  const auto madeUp = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10));
  WCHAR path[MAX_PATH];
  while (!done.load()) {
    ASSERT_EQ(platform::moduleImage().GetModuleFileNameW(madeUp, path, MAX_PATH), 0u);
    ASSERT_EQ(platform::moduleImage().FindResourceW(madeUp, MAKEINTRESOURCEW(1), OLESTR("TYPELIB")), nullptr);
  }
  loader.join();
}

}  // namespace
}  // namespace tessarine::testing
