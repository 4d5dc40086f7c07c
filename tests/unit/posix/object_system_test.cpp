// The POSIX object system's reading of a class's registration: a store that fails while the
// registration is read is not taken for a class that nobody registered.
#include "platform/object_system.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessarine::testing
