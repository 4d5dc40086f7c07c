#include "recording_forms.h"

#include "platform/own_forms.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {
platform::TypeLibraries& RealLibraries() { return platform::OwnTypeLibraries(); }
platform::ModuleImage& RealImage() { return platform::OwnModuleImage(); }
}  // namespace

HRESULT RecordingTypeLibraries::LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept {
  *library = nullptr;
  if (log_.Record("LoadTypeLib")) return failure;
  return RealLibraries().LoadTypeLib(path, library);
}

HRESULT RecordingTypeLibraries::LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                               ITypeLib** library) noexcept {
  *library = nullptr;
  if (log_.Record("LoadRegTypeLib", std::to_string(locale))) return registeredFailure;
  return RealLibraries().LoadRegTypeLib(libraryId, major, minor, locale, library);
}

HRESULT RecordingTypeLibraries::RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath,
                                                LPCOLESTR helpDir) noexcept {
  if (log_.Record("RegisterTypeLib")) return failure;
  return RealLibraries().RegisterTypeLib(library, fullPath, helpDir);
}

HRESULT RecordingTypeLibraries::UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                                  SYSKIND system) noexcept {
  if (log_.Record("UnRegisterTypeLib")) return failure;
  return RealLibraries().UnRegisterTypeLib(libraryId, major, minor, locale, system);
}

DWORD RecordingModuleImage::GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept {
  if (log_.Record("GetModuleFileNameW", std::to_string(capacity))) {
    platform::systemMessages().SetLastError(failureCode);
    return 0;
  }
  return RealImage().GetModuleFileNameW(module, path, capacity);
}

DWORD_PTR RecordingModuleImage::SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept {
  return RealImage().SHGetFileInfoW(path, fileAttributes, flags);
}
HMODULE RecordingModuleImage::LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept {
  return RealImage().LoadLibraryExW(path, reserved, flags);
}
HRSRC RecordingModuleImage::FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept {
  return RealImage().FindResourceW(module, name, type);
}
HGLOBAL RecordingModuleImage::LoadResource(HMODULE module, HRSRC resource) noexcept {
  return RealImage().LoadResource(module, resource);
}
LPVOID RecordingModuleImage::LockResource(HGLOBAL resource) noexcept {
  return RealImage().LockResource(resource);
}
DWORD RecordingModuleImage::SizeofResource(HMODULE module, HRSRC resource) noexcept {
  return RealImage().SizeofResource(module, resource);
}
BOOL RecordingModuleImage::FreeLibrary(HMODULE module) noexcept { return RealImage().FreeLibrary(module); }
HRESULT RecordingModuleImage::StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept {
  return RealImage().StringFromCLSID(clsid, text);
}
void RecordingModuleImage::CoTaskMemFree(LPVOID memory) noexcept { RealImage().CoTaskMemFree(memory); }

}  // namespace tessarine::testing
