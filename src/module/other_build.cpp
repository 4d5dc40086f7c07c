#include "other_build.h"

#include <new>
#include <string>

#include "automation/interfaces.h"
#include "core/status.h"
#include "module_state.h"
#include "object_map.h"
#include "platform/module_image.h"
#include "platform/registry.h"
#include "registry_key.h"
#include "registry_tree_apply.h"
#include "wide_text.h"

namespace tessarine::module {
namespace {

// The view of the other build: the 64-bit module reads the 32-bit view, the 32-bit module the
// 64-bit one.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
// This build's target system, as the type library's registration names it.
constexpr const char16_t* kThisSystem = sizeof(void*) == 8 ? u"win64" : u"win32";
// The library's version and locale as its registration's key names them.
constexpr char16_t kVersionAndLocale[] = u"\\1.0\\409\\";
static_assert(kLibraryMajorVersion == 1 && kLibraryMinorVersion == 0 && kLibraryLocale == 0x409);

HRESULT FromError(LONG error) noexcept { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }
bool IsMissing(LONG error) noexcept { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A GUID in braced form, as StringFromCLSID gives it.
HRESULT GuidText(REFGUID guid, std::u16string& text) noexcept {
  auto& image = platform::moduleImage();
  LPOLESTR made = nullptr;
  RETURN_IF_FAILED(image.StringFromCLSID(guid, &made));
  if (made == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  try {
    text.assign(Utf16(made));
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  image.CoTaskMemFree(made);
  return hr;
}

// The default value of HKCR\`path` in the view that `view` names (0: this one). A missing key or
// value gives ERROR_FILE_NOT_FOUND.
LONG ReadDefault(const std::u16string& path, REGSAM view, std::u16string& value) noexcept {
  auto& registry = platform::registry();
  UniqueKey key;
  LONG error = registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(path), 0, KEY_READ | view, key.put());
  if (error != ERROR_SUCCESS) return error;
  DWORD type = 0, size = 0;
  error = registry.RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size);
  if (error != ERROR_SUCCESS) return error;
  // A server path that is not text names no server.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_FILE_NOT_FOUND;
  try {
    value.assign(size / sizeof(char16_t) + 1, u'\0');
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  size = static_cast<DWORD>(value.size() * sizeof(char16_t));
  error = registry.RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                                    reinterpret_cast<LPBYTE>(value.data()), &size);
  if (error != ERROR_SUCCESS) return error;
  value.resize(std::u16string(value.c_str()).size());
  return ERROR_SUCCESS;
}

HRESULT ServerKey(const ObjectMapEntry& entry, std::u16string& path) noexcept {
  std::u16string clsid;
  RETURN_IF_FAILED(GuidText(*entry.clsid, clsid));
  try {
    path = u"CLSID\\" + clsid + u"\\InprocServer32";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT StatusOf(LONG error) noexcept {
  return error == ERROR_OUTOFMEMORY ? E_OUTOFMEMORY : FromError(error);
}

}  // namespace

HRESULT OtherBuildRegistered(bool& registered) noexcept {
  registered = false;
  for (const ObjectMapEntry& entry : ObjectMap()) {
    std::u16string key, other, own;
    RETURN_IF_FAILED(ServerKey(entry, key));
    LONG error = ReadDefault(key, kOtherView, other);
    if (IsMissing(error)) continue;
    if (error != ERROR_SUCCESS) return StatusOf(error);
    error = ReadDefault(key, 0, own);
    if (error != ERROR_SUCCESS && !IsMissing(error)) return StatusOf(error);
    // One view only: both reads found the same key.
    if (error == ERROR_SUCCESS && own == other) continue;
    registered = true;
    return S_OK;
  }
  return S_OK;
}

HRESULT RemoveThisBuildOnly() noexcept {
  auto& registry = platform::registry();
  {
    UniqueKey classes;
    LONG error =
        registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(u"CLSID"), 0, KEY_READ | KEY_WRITE, classes.put());
    if (error != ERROR_SUCCESS && !IsMissing(error)) return FromError(error);
    if (error == ERROR_SUCCESS) {
      for (const ObjectMapEntry& entry : ObjectMap()) {
        std::u16string clsid;
        RETURN_IF_FAILED(GuidText(*entry.clsid, clsid));
        RETURN_IF_FAILED(RemoveKeyWithSubkeys(classes.get(), Wide(clsid)));
      }
    }
  }
  std::u16string library, path;
  RETURN_IF_FAILED(GuidText(LibraryId(), library));
  try {
    path = u"TypeLib\\" + library + kVersionAndLocale + kThisSystem;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const LONG error = registry.RegDeleteKeyW(HKEY_CLASSES_ROOT, Wide(path));
  return error == ERROR_SUCCESS || IsMissing(error) ? S_OK : FromError(error);
}

}  // namespace tessarine::module
