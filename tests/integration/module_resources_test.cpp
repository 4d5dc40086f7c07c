// The module's Windows resources: its version record with the self-registration mark, and the
// type library stored in English (United States).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_loader.h"

namespace tessarine::testing {
namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class VersionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = Widen(ModulePath());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    record_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, record_.data()));
  }
  // A string of the English (United States), Unicode block; null when there is none.
  const wchar_t* Text(const wchar_t* key) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(record_.data(), path.c_str(), &value, &length)) return nullptr;
    return static_cast<const wchar_t*>(value);
  }
  std::vector<BYTE> record_;
};

TEST_F(VersionRecord, CarriesTheVersionsAndTheFileName) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(record_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } texts[] = {
      {L"InternalName", L"Tessarine.dll"}, {L"OriginalFilename", L"Tessarine.dll"},
      {L"FileVersion", L"1.0.0.1"},        {L"ProductVersion", L"1.0.0.1"},
      {L"OLESelfRegister", L""},  // present and empty: the module registers itself
  };
  for (const auto& text : texts) {
    const wchar_t* value = Text(text.key);
    ASSERT_NE(value, nullptr) << std::string(text.key, text.key + wcslen(text.key));
    EXPECT_STREQ(value, text.value);
  }
}

TEST(ModuleResources, StoresTheTypeLibraryInEnglishUnitedStates) {
  HMODULE module = ::LoadLibraryExW(Widen(ModulePath()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(::FindResourceExW(module, L"TYPELIB", MAKEINTRESOURCEW(1),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            nullptr);
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace tessarine::testing
