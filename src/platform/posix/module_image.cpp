// Module files and resources. (Not yet built: every call fails with ERROR_NOT_SUPPORTED.)
#include "../module_image.h"

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

class PosixModuleImage final : public ModuleImage {
 public:
  DWORD GetModuleFileNameW(HMODULE, LPWSTR, DWORD) noexcept override { return Fail<DWORD>(); }
  DWORD_PTR SHGetFileInfoW(LPCWSTR, DWORD, UINT) noexcept override { return 0; }
  HMODULE LoadLibraryExW(LPCWSTR, HANDLE, DWORD) noexcept override { return Fail<HMODULE>(); }
  HRSRC FindResourceW(HMODULE, LPCWSTR, LPCWSTR) noexcept override { return Fail<HRSRC>(); }
  HGLOBAL LoadResource(HMODULE, HRSRC) noexcept override { return Fail<HGLOBAL>(); }
  LPVOID LockResource(HGLOBAL resource) noexcept override { return resource; }
  DWORD SizeofResource(HMODULE, HRSRC) noexcept override { return Fail<DWORD>(); }
  BOOL FreeLibrary(HMODULE) noexcept override { return Fail<BOOL>(); }
  HRESULT StringFromCLSID(REFCLSID, LPOLESTR* text) noexcept override {
    if (text) *text = nullptr;
    return E_NOTIMPL;
  }
  void CoTaskMemFree(LPVOID) noexcept override {}

 private:
  template <typename T>
  static T Fail() noexcept {
    posix::SetLastError(ERROR_NOT_SUPPORTED);
    return T{};
  }
};

}  // namespace

ModuleImage& OwnModuleImage() noexcept {
  static PosixModuleImage image;
  return image;
}

}  // namespace tessarine::platform
