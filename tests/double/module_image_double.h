// The module's file as a test describes it: its path (of any length), whether it is an
// executable program, and the resources of each file that can be loaded as data. Every call is
// recorded and can fail through the call log; a failing call leaves `failureCode` as the last
// error (set through the system messages in force).
#pragma once

#include <string>
#include <vector>

#include "call_log.h"
#include "platform/module_image.h"

namespace tessarine::testing {

class ModuleImageDouble final : public platform::ModuleImage {
 public:
  explicit ModuleImageDouble(CallLog& log) : log_(log) {}

  std::u16string path = u"C:\\Program Files\\Tessarine\\Tessarine.dll";
  DWORD_PTR executableType = 0;  // what SHGetFileInfoW(SHGFI_EXETYPE) answers
  DWORD failureCode = 5;         // ERROR_ACCESS_DENIED
  // GetModuleFileNameW returns 0 without leaving an error code.
  bool failSilently = false;

  // A resource of a file (by its path) with a numeric identifier and a named type.
  void AddResource(const std::u16string& file, const std::u16string& type, WORD id, std::string bytes);

  int LoadedFiles() const { return loaded_; }
  int LiveTaskTexts() const { return taskTexts_; }

  DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept override;
  DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept override;
  HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept override;
  HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept override;
  HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept override;
  LPVOID LockResource(HGLOBAL resource) noexcept override;
  DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept override;
  BOOL FreeLibrary(HMODULE module) noexcept override;
  HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept override;
  void CoTaskMemFree(LPVOID memory) noexcept override;

 private:
  struct Resource {
    std::u16string type;
    WORD id;
    std::string bytes;
  };
  struct File {
    std::u16string path;
    std::vector<Resource> resources;
  };
  void Fail() noexcept;
  File* FileOf(HMODULE module) noexcept;

  CallLog& log_;
  std::vector<File> files_;
  std::vector<HMODULE> handles_;  // the file index + 1 of each loaded handle
  int loaded_ = 0;
  int taskTexts_ = 0;
};

}  // namespace tessarine::testing
