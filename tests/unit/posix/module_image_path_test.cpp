// The file name of a module that was loaded by a relative path, as Windows gives it: the whole
// path of the file that was loaded, whatever the current folder is now, and also after the file
// was removed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/module_image.h"

namespace tessarine::testing {
namespace {

// A small library of the C library's own that no test program links.
constexpr const char* kOtherLibrary = "libanl.so.1";

std::string FileNameOf(HMODULE module) {
  WCHAR path[4096];
  const DWORD length = platform::moduleImage().GetModuleFileNameW(module, path, 4096);
  return std::string(path, path + length);
}

TEST(ModuleImagePath, AModuleLoadedByARelativePathIsNamedByItsWholePath) {
  void* original = dlopen(kOtherLibrary, RTLD_NOW | RTLD_LOCAL);
  if (original == nullptr) GTEST_SKIP() << kOtherLibrary << " is not installed";
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(original, RTLD_DI_LINKMAP, &map), 0);
  const std::filesystem::path source = map->l_name;
  dlclose(original);

  char pattern[] = "/tmp/tessarine-module-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  const std::filesystem::path copy = folder / "libcopy.so";
  std::filesystem::copy_file(source, copy);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  void* loaded = dlopen("./libcopy.so", RTLD_NOW | RTLD_LOCAL);
  std::filesystem::current_path("/");
  ASSERT_NE(loaded, nullptr) << dlerror();

  EXPECT_EQ(FileNameOf(static_cast<HMODULE>(loaded)), copy.string()) << "from another folder";
  std::filesystem::remove_all(folder);
  EXPECT_EQ(FileNameOf(static_cast<HMODULE>(loaded)), copy.string()) << "after the file was removed";
  dlclose(loaded);
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace tessarine::testing
