// The POSIX object system's reading of a class's registration: a store that fails while the
// registration is read is not taken for a class that nobody registered.
#include "platform/object_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "double/call_log.h"
#include "double/registry_double.h"
#include "platform/services.h"

namespace tessarine::testing {
namespace {

constexpr const char16_t* kClass = u"{6F0C2E51-8A37-4B19-9D64-3E5A7C1B0F82}";

class ObjectSystemRegistration : public ::testing::Test {
 protected:
  ObjectSystemRegistration() {
    platform::Services s;
    s.registry = &registry;
    use_.emplace(s);
    registry.SetValue(u"Test.Class\\CLSID", u"", kClass);
    registry.SetValue(std::u16string(u"CLSID\\") + kClass + u"\\InprocServer32", u"",
                      u"/nonexistent/libtest-class.so");
  }
  HRESULT Create(const char16_t* name) {
    void* object = nullptr;
    const HRESULT hr = platform::CreateObject(name, IID_IUnknown, &object);
    EXPECT_EQ(object, nullptr);
    return hr;
  }

  CallLog log;
  RegistryDouble registry{log};

 private:
  std::optional<platform::ScopedServices> use_;
};

TEST_F(ObjectSystemRegistration, AValueTheStoreCannotReadIsAReadFailure) {
  // Read as it stands, the registration leads to the module's file, which is missing.
  EXPECT_EQ(Create(u"Test.Class"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  registry.failureCode = static_cast<LONG>(ERROR_CANTREAD);
  struct Case {
    const char* what;
    const char16_t* name;
    int failingRead;  // which value read fails
  };
  const Case cases[] = {
      {"the ProgID's class", u"Test.Class", 1},
      {"the class's module, found by ProgID", u"Test.Class", 2},
      {"the class's module, found by class identifier", kClass, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Reset();
    log.FailCall("RegQueryValueExW", c.failingRead);
    EXPECT_EQ(Create(c.name), REGDB_E_READREGDB);
  }
  log.Reset();
  EXPECT_EQ(registry.OpenHandles(), 0);
}

// A module's path is read whole, however long (a path may be much longer than a Windows one).
TEST_F(ObjectSystemRegistration, ALongModulePathIsReadWhole) {
  const std::u16string path = u"/nonexistent" + std::u16string(2000, u'x') + u"/libtest-class.so";
  registry.SetValue(std::u16string(u"CLSID\\") + kClass + u"\\InprocServer32", u"", path);
  EXPECT_EQ(Create(kClass), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(registry.OpenHandles(), 0);
}

// A module that does not load says why, as Windows' loader does, and not always that it is not
// there: a file that is no module, or that the caller may not read, or that cannot be opened
// for want of a descriptor.
TEST_F(ObjectSystemRegistration, AModuleThatDoesNotLoadSaysWhy) {
  char folderTemplate[] = "/tmp/tessarine-load-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  ASSERT_EQ(::chmod(folderTemplate, 0755), 0);  // open to the child, whoever it runs as
  const std::string text = folder + "/notes.so", locked = folder + "/locked.so",
                    module = folder + "/module.so";
  std::ofstream(text) << "not a module\n";
  std::ofstream(locked) << "\x7f"
                           "ELF";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  std::ofstream(module) << "\x7f"
                           "ELF";
  // Once here first: a sanitized build's first check of a call opens descriptors of its own,
  // and the children inherit what it learnt; the last case leaves none to open.
  EXPECT_EQ(Create(kClass), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

  // Creates the class with its module at `path`, in a child process after `prepare` ran there,
  // and gives the result.
  const auto createIn = [&](const std::string& path, const std::function<void()>& prepare) {
    registry.SetValue(std::u16string(u"CLSID\\") + kClass + u"\\InprocServer32", u"",
                      std::u16string(path.begin(), path.end()));
    int result[2];
    EXPECT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      prepare();
      void* object = nullptr;
      const HRESULT hr = platform::CreateObject(kClass, IID_IUnknown, &object);
      ::_exit(::write(result[1], &hr, sizeof hr) == sizeof hr && object == nullptr ? 0 : 1);
    }
    ::close(result[1]);
    HRESULT hr = S_OK;
    EXPECT_EQ(::read(result[0], &hr, sizeof hr), static_cast<ssize_t>(sizeof hr));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return hr;
  };
  const auto nothing = [] {};
  // Root reads every file: the child gives up its rights first.
  const auto asNobody = [] {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(2);
  };
  // No descriptor is left for a file: the limit is the lowest one free.
  const auto noDescriptors = [] {
    const int lowest = ::open("/dev/null", O_RDONLY);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
  };
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> prepare;
    DWORD code;
  };
  const Case cases[] = {
      {"no file", folder + "/missing.so", nothing, ERROR_MOD_NOT_FOUND},
      {"a path through a file", text + "/module.so", nothing, ERROR_MOD_NOT_FOUND},
      {"a text file", text, nothing, ERROR_BAD_FORMAT},
      {"a folder", folder, nothing, ERROR_BAD_FORMAT},
      {"a file the caller may not read", locked, asNobody, ERROR_ACCESS_DENIED},
      {"no descriptor left", module, noDescriptors, ERROR_TOO_MANY_OPEN_FILES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(createIn(c.path, c.prepare), HRESULT_FROM_WIN32(c.code));
  }
  for (const std::string& file : {text, locked, module}) ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace tessarine::testing
