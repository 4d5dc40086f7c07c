// Self-registration over the test double: an empty registry, a module file that holds the
// AppID script and the type library, and a type-library service that knows that file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "appid_entries_text.h"
#include "automation/interfaces.h"
#include "double/automation_double.h"
#include "double/call_log.h"
#include "double/module_image_double.h"
#include "double/registry_double.h"
#include "double/system_messages_double.h"
#include "double/type_libraries_double.h"
#include "objects/conversion_code_page.h"
#include "platform/code_pages.h"
#include "platform/services.h"

namespace tessarine::testing {

// Narrow text turned into UTF-16 byte by byte (the tests' scripts are ASCII); the conversion
// can fail through the call log.
class ByteCodePages final : public platform::CodePages {
 public:
  explicit ByteCodePages(CallLog& log) : log_(log) {}
  LCID GetThreadLocale() noexcept override { return 0x409; }
  int GetLocaleInfoA(LCID, DWORD, LPSTR out, int capacity) noexcept override {
    if (capacity < 5) return 0;
    std::memcpy(out, "1252", 5);
    return 5;
  }
  UINT GetACP() noexcept override { return 1252; }
  int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out,
                          int capacity) noexcept override {
    if (log_.Record("MultiByteToWideChar", std::to_string(codePage))) {
      platform::systemMessages().SetLastError(1113);  // ERROR_NO_UNICODE_TRANSLATION
      return 0;
    }
    if (length < 0) length = static_cast<int>(std::strlen(text)) + 1;
    if (out == nullptr) return length;
    if (capacity < length) {
      platform::systemMessages().SetLastError(122);
      return 0;
    }
    for (int i = 0; i < length; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return length;
  }
  int WideCharToMultiByte(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, BOOL*) noexcept override {
    return 0;
  }

 private:
  CallLog& log_;
};

class RegistrationTest : public ::testing::Test {
 protected:
  static constexpr char16_t kModulePath[] = u"C:\\Program Files\\Tessarine\\Tessarine.dll";
  static constexpr char16_t kPrintersKey[] = u"CLSID\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}";
  static constexpr char16_t kAppId[] = u"{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}";

  RegistrationTest() : use_(Doubles()) {
    image_.path = kModulePath;
    image_.AddResource(kModulePath, u"REGISTRY", 101, kAppIdEntriesText);
    libraries_.AddLibraryFile(kModulePath, LIBID_Tessarine);
  }

  void TearDown() override {
    EXPECT_EQ(registry_.OpenHandles(), 0) << "a registry key was left open";
    EXPECT_EQ(image_.LoadedFiles(), 0) << "the module file was left loaded";
    EXPECT_EQ(image_.LiveTaskTexts(), 0) << "an identifier text was not freed";
    EXPECT_EQ(libraries_.LiveLibraries(), 0) << "a type library was not released";
    EXPECT_EQ(libraries_.LiveAttributes(), 0) << "library attributes were not released";
    EXPECT_EQ(automation_.LiveStrings(), 0) << "an automation string was not freed";
  }

  // The calls of one kind, with their arguments.
  std::vector<std::string> CallsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& call : log_.Calls())
      if (call.rfind(name + "(", 0) == 0 || call == name) out.push_back(call);
    return out;
  }
  bool WroteAnything() const {
    return log_.CountOf("RegCreateKeyExW") + log_.CountOf("RegSetValueExW") + log_.CountOf("RegDeleteKeyW") +
               log_.CountOf("RegDeleteValueW") + log_.CountOf("RegisterTypeLib") +
               log_.CountOf("UnRegisterTypeLib") !=
           0;
  }

  CallLog log_;
  RegistryDouble registry_{log_};
  ModuleImageDouble image_{log_};
  TypeLibrariesDouble libraries_{log_};
  SystemMessagesDouble messages_{log_};
  AutomationDouble automation_{log_};
  ByteCodePages codePages_{log_};

 private:
  platform::Services Doubles() {
    platform::Services s;
    s.registry = &registry_;
    s.moduleImage = &image_;
    s.typeLibraries = &libraries_;
    s.systemMessages = &messages_;
    s.automation = &automation_;
    s.codePages = &codePages_;
    return s;
  }
  platform::ScopedServices use_;
};

}  // namespace tessarine::testing
