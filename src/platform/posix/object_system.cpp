// The object system of the POSIX form: classes are found in the registry store as Windows
// keeps them (HKEY_CLASSES_ROOT\<ProgID>\CLSID, HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32),
// and their modules are loaded with dlopen.
#include "../object_system.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../registry.h"
#include "core/utf8.h"
#include "last_error.h"
#include "registry_store.h"

namespace tessarine::platform {
namespace {

constexpr HRESULT kClassString = static_cast<HRESULT>(0x800401F3);  // CO_E_CLASSSTRING
constexpr HRESULT kNotRegistered = REGDB_E_CLASSNOTREG;

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using RegistrationEntry = HRESULT (*)();

std::u16string Text(LPCOLESTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }


// A braced class identifier, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool ParseClassId(const std::u16string& text, GUID& id) {
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  auto hex = [&](std::size_t at, std::size_t digits, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const char16_t c = text[i];
      int d = c >= u'0' && c <= u'9'   ? c - u'0'
              : c >= u'a' && c <= u'f' ? c - u'a' + 10
              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                       : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
  std::uint64_t v = 0;
  if (!hex(1, 8, v)) return false;
  id.Data1 = static_cast<std::uint32_t>(v);
  if (!hex(10, 4, v)) return false;
  id.Data2 = static_cast<std::uint16_t>(v);
  if (!hex(15, 4, v)) return false;
  id.Data3 = static_cast<std::uint16_t>(v);
  const std::size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(bytes[i], 2, v)) return false;
    id.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

std::u16string ClassIdText(const GUID& g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(buffer, buffer + 38);
}

// What reading a registry entry found.
enum class Entry { Found, Absent, Unreadable };

// The default value of a key under HKEY_CLASSES_ROOT. Unreadable when the registry store itself
// cannot be read (a store that is not a database, or a file that cannot be opened), so that it
// is not taken for a class that nobody registered.
Entry ReadDefault(const std::u16string& path, std::u16string& value) {
  auto& registry = platform::registry();
  HKEY key = nullptr;
  const LONG opened = registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return Entry::Absent;
  if (opened != ERROR_SUCCESS) return Entry::Unreadable;
  struct Close {
    HKEY key;
    ~Close() { platform::registry().RegCloseKey(key); }
  } close{key};
  // A value of any length: a module's path may be longer than a first guess.
  std::vector<char16_t> buffer(1024);
  LONG error = ERROR_MORE_DATA;
  DWORD size = 0;
  DWORD type = 0;
  for (int attempt = 0; error == ERROR_MORE_DATA && attempt < 4; ++attempt) {
    if (attempt > 0) buffer.resize(size / sizeof(char16_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    error = registry.RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                      &size);
  }
  // No default value names nothing; nor does a key that another process removed (unregistering)
  // between its opening and the reading of its value. A value the store could not read is the
  // store's failure.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_KEY_DELETED ||
      (error == ERROR_SUCCESS && type != REG_SZ))
    return Entry::Absent;
  if (error != ERROR_SUCCESS) return Entry::Unreadable;
  value.assign(buffer.data(), std::min<std::size_t>(size / sizeof(char16_t), buffer.size()));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return Entry::Found;
}

// Why the module at `path` did not load, as Windows' loader says it: a file that cannot be
// opened says why (CodeForUnopenableModule); one that is no shared object of this process's
// word size is a file in a format it cannot load; a module of the right kind that fails for want
// of a library it needs counts as a module not found, as Windows counts it.
DWORD CodeForFailedLoad(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return posix::CodeForUnopenableModule(errno);
  unsigned char ident[EI_CLASS + 1] = {};
  const ssize_t read = ::read(file, ident, sizeof ident);  // a folder fails to read: no module
  ::close(file);
  const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (read < static_cast<ssize_t>(sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_CLASS] != ownClass)
    return ERROR_BAD_FORMAT;
  return ERROR_MOD_NOT_FOUND;
}

HRESULT LoadModule(const std::u16string& path, void*& handle) {
  const std::string narrow = core::Utf16ToUtf8(path);
  handle = ::dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const DWORD error = CodeForFailedLoad(narrow);
    posix::SetLastError(error);
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}

}  // namespace

ObjectSystemScope::ObjectSystemScope() noexcept : status_(S_OK) {}

// Modules stay loaded until the process ends: a module may have left clean-up work with the
// C++ runtime (static objects, thread exits) that must not find its code gone.
ObjectSystemScope::~ObjectSystemScope() = default;

HRESULT CreateObject(LPCOLESTR name, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  try {
    const std::u16string given = Text(name);
    GUID classId{};
    if (!ParseClassId(given, classId)) {
      std::u16string text;
      const Entry entry = given.empty() ? Entry::Absent : ReadDefault(given + u"\\CLSID", text);
      if (entry == Entry::Unreadable) return REGDB_E_READREGDB;
      if (entry == Entry::Absent || !ParseClassId(text, classId)) return kClassString;
    }
    std::u16string path;
    const Entry server = ReadDefault(u"CLSID\\" + ClassIdText(classId) + u"\\InprocServer32", path);
    if (server == Entry::Unreadable) return REGDB_E_READREGDB;
    if (server == Entry::Absent || path.empty()) return kNotRegistered;
    void* module = nullptr;
    if (HRESULT hr = LoadModule(path, module); FAILED(hr)) return hr;
    auto getClassObject = reinterpret_cast<GetClassObjectEntry>(::dlsym(module, "DllGetClassObject"));
    if (getClassObject == nullptr) {
      ::dlclose(module);
      return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (factory == nullptr) return E_NOINTERFACE;
    hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CallModuleRegistration(LPCOLESTR path, bool registering) noexcept {
  try {
    // The path names a file, as regsvr32's does: a name without a folder is the file in the
    // current folder, where dlopen would look it up in the library path instead, and an empty
    // name (to dlopen, the program itself) is no module.
    std::u16string file = Text(path);
    if (file.empty()) {
      posix::SetLastError(ERROR_MOD_NOT_FOUND);
      return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    if (file.find(u'/') == std::u16string::npos) file.insert(0, u"./");
    void* module = nullptr;
    if (HRESULT hr = LoadModule(file, module); FAILED(hr)) return hr;
    auto entry = reinterpret_cast<RegistrationEntry>(
        ::dlsym(module, registering ? "DllRegisterServer" : "DllUnregisterServer"));
    const HRESULT hr = entry != nullptr ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    ::dlclose(module);
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

bool IsComponentUnavailable(HRESULT result) noexcept {
  return result == kClassString || result == kNotRegistered || result == REGDB_E_READREGDB ||
         result == CLASS_E_CLASSNOTAVAILABLE ||
         result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
}

std::string RegistryStoreName() {
  const std::string location = posix::RegistryStoreLocation();
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(location, failed);
  return failed ? location : absolute.lexically_normal().string();
}

}  // namespace tessarine::platform
