#include "../object_system.h"

#include <string>

namespace tessarine::platform {

ObjectSystemScope::ObjectSystemScope() noexcept : status_(::CoInitialize(nullptr)) {}

ObjectSystemScope::~ObjectSystemScope() {
  if (SUCCEEDED(status_)) ::CoUninitialize();
}

HRESULT CreateObject(LPCOLESTR name, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CLSID classId{};
  const HRESULT parsed = name != nullptr && name[0] == L'{' ? ::CLSIDFromString(name, &classId)
                                                            : ::CLSIDFromProgID(name, &classId);
  if (FAILED(parsed)) return parsed;
  return ::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

namespace {

// The path names a file, as regsvr32's does. The loader's altered search order is defined only
// for a full path, so a relative one is completed from the current folder first.
HMODULE LoadModuleFile(LPCOLESTR path) noexcept {
  if (path == nullptr || path[0] == L'\0') {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::wstring full;
  try {
    full.resize(MAX_PATH);
    for (;;) {
      const DWORD length = ::GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return nullptr;
      if (length < full.size()) {
        full.resize(length);
        break;
      }
      full.resize(length);  // too small: the length asked for counts the terminator
    }
  } catch (...) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return ::LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

HRESULT CallModuleRegistration(LPCOLESTR path, bool registering) noexcept {
  HMODULE module = LoadModuleFile(path);
  if (module == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(
      ::GetProcAddress(module, registering ? "DllRegisterServer" : "DllUnregisterServer")));
  const HRESULT hr = entry != nullptr ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  ::FreeLibrary(module);
  return hr;
}

bool IsComponentUnavailable(HRESULT result) noexcept {
  return result == CO_E_CLASSSTRING || result == REGDB_E_CLASSNOTREG || result == REGDB_E_READREGDB ||
         result == CLASS_E_CLASSNOTAVAILABLE ||
         result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) || result == HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
}

std::string RegistryStoreName() { return std::string(); }

}  // namespace tessarine::platform
