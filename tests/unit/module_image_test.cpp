// The module-image service of this platform, as the module uses it for its own file.
#include "platform/module_image.h"

#include <gtest/gtest.h>

#include <string>

#include "double/call_log.h"
#include "module/module_state.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

TEST(ModuleImage, WritesAnIdentifierBracedInUpperCase) {
  constexpr GUID id = {0x5A1C3E27, 0x90B4, 0x4D6F, {0x8E, 0x21, 0xC7, 0xF0, 0x4B, 0x9D, 0x3A, 0x58}};
  LPOLESTR text = nullptr;
  ASSERT_EQ(platform::moduleImage().StringFromCLSID(id, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Narrow(text), "{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}");
  platform::moduleImage().CoTaskMemFree(text);
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Linked into a program rather than loaded as a library, the module names the program's file.
TEST(ModuleImage, NamesTheFileOfTheModuleInstance) {
  WCHAR path[MAX_PATH];
  const DWORD length = platform::moduleImage().GetModuleFileNameW(module::Instance(), path, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(path[length], 0);
  EXPECT_EQ(FileName(Narrow(path)).rfind("tessarine_unit_tests", 0), 0u) << Narrow(path);
}

TEST(ModuleImage, CutsAPathThatDoesNotFitAndSaysSo) {
  WCHAR path[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(platform::moduleImage().GetModuleFileNameW(module::Instance(), path, 5), 5u);
  EXPECT_EQ(platform::systemMessages().GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Whether the cut text is terminated differs between Windows versions; nothing is written
  // beyond the capacity.
  EXPECT_EQ(path[5], 1);
}

}  // namespace
}  // namespace tessarine::testing
