// The module's file, its resources and identifier strings.
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

class ModuleImage {
 public:
  virtual DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept = 0;
  // SHGetFileInfoW with SHGFI_EXETYPE: nonzero only for an executable program.
  virtual DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept = 0;
  virtual HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept = 0;
  virtual HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept = 0;
  virtual HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept = 0;
  virtual LPVOID LockResource(HGLOBAL resource) noexcept = 0;
  virtual DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept = 0;
  virtual BOOL FreeLibrary(HMODULE module) noexcept = 0;
  virtual HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept = 0;
  virtual void CoTaskMemFree(LPVOID memory) noexcept = 0;

 protected:
  ~ModuleImage() = default;
};

}  // namespace tessarine::platform
