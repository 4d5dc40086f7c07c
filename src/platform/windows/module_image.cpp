#include "../module_image.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsModuleImage final : public ModuleImage {
 public:
  DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept override {
    return ::GetModuleFileNameW(module, path, capacity);
  }
  DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept override {
    SHFILEINFOW info{};
    return ::SHGetFileInfoW(path, fileAttributes, &info, sizeof(info), flags);
  }
  HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept override {
    return ::LoadLibraryExW(path, reserved, flags);
  }
  HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept override {
    return ::FindResourceW(module, name, type);
  }
  HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept override { return ::LoadResource(module, resource); }
  LPVOID LockResource(HGLOBAL resource) noexcept override { return ::LockResource(resource); }
  DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept override {
    return ::SizeofResource(module, resource);
  }
  BOOL FreeLibrary(HMODULE module) noexcept override { return ::FreeLibrary(module); }
  HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept override { return ::StringFromCLSID(clsid, text); }
  void CoTaskMemFree(LPVOID memory) noexcept override { ::CoTaskMemFree(memory); }
};

}  // namespace

ModuleImage& OwnModuleImage() noexcept {
  static WindowsModuleImage image;
  return image;
}

}  // namespace tessarine::platform
