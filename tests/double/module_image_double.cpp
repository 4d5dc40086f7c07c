/*
 * Answers the module and resource calls from a list of files held in memory. AddResource fills the
 * list; LoadLibraryExW then gives a file's position as its handle, FindResourceW gives the address
 * of one stored resource, and LoadResource and SizeofResource read through that address. The
 * overrides ask the call log first, and a planned failure ends the call there, except in
 * FreeLibrary and CoTaskMemFree, which use the log only to record. Add a file's resources before
 * looking them up, since resource handles point into its vector and growth can move the elements.
 */
#include "module_image_double.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

constexpr DWORD kInsufficientBuffer = 122;
constexpr DWORD kModuleNotFound = 126;
constexpr DWORD kTypeNotFound = 1813;
constexpr DWORD kNameNotFound = 1814;

}  // namespace

void ModuleImageDouble::Fail() noexcept { platform::systemMessages().SetLastError(failureCode); }

// Files are grouped by exact path here, while LoadLibraryExW takes the first entry that SameText
// accepts.
void ModuleImageDouble::AddResource(const std::u16string& file, const std::u16string& type, WORD id,
                                    std::string bytes) {
  auto found = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.path == file; });
  if (found == files_.end()) {
    files_.push_back({file, {}});
    found = files_.end() - 1;
  }
  found->resources.push_back({type, id, std::move(bytes)});
}

// A handle is the file's index plus one, which keeps 0 free as the failure answer: handle 1 is
// files_[0], and with two files handle 3 gives null.
ModuleImageDouble::File* ModuleImageDouble::FileOf(HMODULE module) noexcept {
  const auto index = reinterpret_cast<std::uintptr_t>(module);
  if (index == 0 || index > files_.size()) return nullptr;
  return &files_[index - 1];
}

DWORD ModuleImageDouble::GetModuleFileNameW(HMODULE, LPWSTR out, DWORD capacity) noexcept {
  if (log_.Record("GetModuleFileNameW", std::to_string(capacity))) {
    if (!failSilently) Fail();
    return 0;
  }
  if (capacity == 0) return 0;
  // As Windows does: a path that does not fit is cut, terminated, and its length is the capacity.
  const std::size_t copied = std::min<std::size_t>(path.size(), capacity - 1);
  for (std::size_t i = 0; i < copied; ++i) out[i] = static_cast<WCHAR>(path[i]);
  out[copied] = 0;
  // A path of exactly capacity characters is already too long, because the terminator needs a
  // place. Ten characters with capacity 10 are cut to 9 and answer 10; capacity 11 takes all ten
  // and also answers 10, so a caller must compare the answer with its capacity.
  if (path.size() >= capacity) {
    platform::systemMessages().SetLastError(kInsufficientBuffer);
    return capacity;
  }
  return static_cast<DWORD>(path.size());
}

DWORD_PTR ModuleImageDouble::SHGetFileInfoW(LPCWSTR file, DWORD attributes, UINT flags) noexcept {
  // A failing query answers 0, as Windows does for a file it cannot read.
  if (log_.Record("SHGetFileInfoW", Narrow(file) + "," + std::to_string(attributes) + "," + std::to_string(flags)))
    return 0;
  return executableType;
}

HMODULE ModuleImageDouble::LoadLibraryExW(LPCWSTR file, HANDLE, DWORD flags) noexcept {
  const std::u16string name = Text(file);
  if (log_.Record("LoadLibraryExW", Narrow(file) + "," + std::to_string(flags))) {
    Fail();
    return nullptr;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (SameText(files_[i].path, name)) {
      // Loading a file again gives the same handle but counts once more, so each load needs its
      // own FreeLibrary before LoadedFiles returns to 0.
      ++loaded_;
      return reinterpret_cast<HMODULE>(i + 1);
    }
  }
  platform::systemMessages().SetLastError(kModuleNotFound);
  return nullptr;
}

HRSRC ModuleImageDouble::FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept {
  // The name is a number carried in the pointer, as MAKEINTRESOURCE makes it, and is never
  // dereferenced.
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  const std::u16string typeName = Text(type);
  if (log_.Record("FindResourceW", std::to_string(id) + "," + Narrow(typeName.c_str()))) {
    Fail();
    return nullptr;
  }
  File* file = FileOf(module);
  if (file == nullptr) {
    platform::systemMessages().SetLastError(6);
    return nullptr;
  }
  // Separates a type the file lacks (1813) from a known type without this id (1814).
  bool typeSeen = false;
  for (auto& resource : file->resources) {
    if (!SameText(resource.type, typeName)) continue;
    typeSeen = true;
    if (resource.id == id) return reinterpret_cast<HRSRC>(&resource);
  }
  platform::systemMessages().SetLastError(typeSeen ? kNameNotFound : kTypeNotFound);
  return nullptr;
}

HGLOBAL ModuleImageDouble::LoadResource(HMODULE, HRSRC resource) noexcept {
  if (log_.Record("LoadResource")) {
    Fail();
    return nullptr;
  }
  // Points into the stored bytes, so LockResource can return it unchanged and the caller has
  // nothing to free.
  return reinterpret_cast<Resource*>(resource)->bytes.data();
}

LPVOID ModuleImageDouble::LockResource(HGLOBAL resource) noexcept {
  if (log_.Record("LockResource")) {
    Fail();
    return nullptr;
  }
  return resource;
}

DWORD ModuleImageDouble::SizeofResource(HMODULE, HRSRC resource) noexcept {
  if (log_.Record("SizeofResource")) {
    Fail();
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->bytes.size());
}

BOOL ModuleImageDouble::FreeLibrary(HMODULE module) noexcept {
  log_.Record("FreeLibrary");
  if (FileOf(module) == nullptr) return FALSE;
  --loaded_;
  return TRUE;
}

HRESULT ModuleImageDouble::StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept {
  *text = nullptr;
  if (log_.Record("StringFromCLSID")) return E_OUTOFMEMORY;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
                clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6],
                clsid.Data4[7]);
  // The text has 38 characters, braces and hyphens included, plus the terminator. It comes from
  // new[], so it must go back through this class's CoTaskMemFree, which uses delete[].
  auto* out = new (std::nothrow) OLECHAR[39];
  if (out == nullptr) return E_OUTOFMEMORY;
  for (int i = 0; i < 39; ++i) out[i] = static_cast<OLECHAR>(buffer[i]);
  *text = out;
  ++taskTexts_;
  return S_OK;
}

void ModuleImageDouble::CoTaskMemFree(LPVOID memory) noexcept {
  log_.Record("CoTaskMemFree");
  if (memory == nullptr) return;
  delete[] static_cast<OLECHAR*>(memory);
  --taskTexts_;
}

}  // namespace tessarine::testing
