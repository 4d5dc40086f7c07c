// The file name of a module that was loaded by a relative path, as Windows gives it: the whole
// path of the file that was loaded, whatever the current folder is now, and also after the file
// was removed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/module_image.h"
#include "platform/system_messages.h"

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

// A file whose resources cannot be read, because it does not load as a module, says why.
TEST(ModuleImageLoad, AFileThatDoesNotLoadSaysWhy) {
  char pattern[] = "/tmp/tessarine-module-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  ASSERT_EQ(chmod(pattern, 0755), 0);  // open to the child, whoever it runs as
  const std::filesystem::path text = folder / "notes.so", locked = folder / "locked.so";
  std::ofstream(text) << "not a module\n";
  ASSERT_EQ(chmod(text.c_str(), 0644), 0);  // readable whatever the umask
  std::ofstream(locked) << "\x7f"
                           "ELF";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);

  // The code with which loading `path` fails, in a child that gives up root's rights first
  // (root reads every file).
  const auto codeOfLoading = [](const std::filesystem::path& path) {
    int result[2];
    EXPECT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
        _exit(2);
      const std::u16string wide(path.native().begin(), path.native().end());
      HMODULE module =
          platform::moduleImage().LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
      const DWORD code = module == nullptr ? platform::systemMessages().GetLastError() : ERROR_SUCCESS;
      _exit(write(result[1], &code, sizeof code) == sizeof code ? 0 : 1);
    }
    close(result[1]);
    DWORD code = ERROR_SUCCESS;
    EXPECT_EQ(read(result[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return code;
  };
  EXPECT_EQ(codeOfLoading(folder / "missing.so"), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(codeOfLoading(text), ERROR_BAD_FORMAT);
  EXPECT_EQ(codeOfLoading(locked), ERROR_ACCESS_DENIED);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessarine::testing
