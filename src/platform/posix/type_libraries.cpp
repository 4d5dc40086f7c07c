// The type-library service of the POSIX form. A module carries its library as the resource
// "TYPELIBRECORD" 1, whose bytes are a library record (beside "TYPELIB" 1, the compiled
// library's bytes, which this service does not read); registration is kept in the registry under
// TypeLib\{LIBID}\<major>.<minor>\<locale>\<system>, as the platform keeps it.
#include "../type_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../automation.h"
#include "../module_image.h"
#include "../own_forms.h"
#include "../registry.h"
#include "type_information.h"

namespace tessarine::platform {
namespace {

using Text = std::u16string;

const LPCWSTR kTypeLibResourceType = OLESTR("TYPELIBRECORD");
const LPCWSTR kTypeLibResourceName = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(1));
// {00020424-0000-0000-C000-000000000046}: the standard marshaler of automation interfaces.
constexpr const char16_t* kAutomationProxy = u"{00020424-0000-0000-C000-000000000046}";

Text Ascii(const char* text) {
  Text out;
  while (*text) out.push_back(static_cast<char16_t>(*text++));
  return out;
}

Text GuidText(REFGUID g) {
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return Ascii(buffer);
}

Text Hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%x", value);
  return Ascii(buffer);
}

Text VersionText(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

const char16_t* SystemName(SYSKIND system) {
  switch (system) {
    case SYS_WIN16:
      return u"win16";
    case SYS_MAC:
      return u"mac";
    case SYS_WIN64:
      return u"win64";
    default:
      return u"win32";
  }
}

// An open registry key, closed when it goes.
class Key {
 public:
  Key() noexcept = default;
  ~Key() {
    if (key_) registry().RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const noexcept { return key_; }
  HKEY* put() noexcept { return &key_; }

 private:
  HKEY key_ = nullptr;
};

bool Open(HKEY parent, const Text& path, Key& key) noexcept {
  return registry().RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

LONG CreateWithDefault(HKEY parent, const Text& path, const OLECHAR* value, Key* keep = nullptr) noexcept {
  Key local;
  Key& key = keep ? *keep : local;
  LONG status = registry().RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS || value == nullptr) return status;
  const auto size = static_cast<DWORD>((std::char_traits<char16_t>::length(value) + 1) * sizeof(OLECHAR));
  return registry().RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size);
}

// These helpers make texts, so they may throw std::bad_alloc, which their callers turn into
// E_OUTOFMEMORY.
// The key's default text, however long: a registered file's path may be longer than a first
// guess. ERROR_FILE_NOT_FOUND when the key has no default text; another code when the store
// could not read it.
LONG ReadDefaultText(HKEY key, Text& text) {
  std::vector<OLECHAR> buffer(1024);
  LONG error = ERROR_MORE_DATA;
  DWORD type = 0;
  DWORD size = 0;
  for (int attempt = 0; error == ERROR_MORE_DATA && attempt < 4; ++attempt) {
    if (attempt > 0) buffer.resize(size / sizeof(OLECHAR) + 2);
    // One unit is kept back, so that the text always ends in a terminator.
    size = static_cast<DWORD>((buffer.size() - 1) * sizeof(OLECHAR));
    error = registry().RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                        &size);
  }
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ) return ERROR_FILE_NOT_FOUND;
  buffer[std::min<std::size_t>(size / sizeof(OLECHAR), buffer.size() - 1)] = 0;
  text = buffer.data();
  return ERROR_SUCCESS;
}

std::optional<Text> ReadDefault(HKEY key) {
  Text text;
  if (ReadDefaultText(key, text) != ERROR_SUCCESS) return std::nullopt;
  return text;
}

// Deletes a key and everything under it: true when it is gone (or was never there), false
// when the store would not list or remove part of it.
bool DeleteTree(HKEY parent, const Text& path) {
  {
    Key key;
    const LONG opened = registry().RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    for (;;) {
      std::array<OLECHAR, 256> name{};
      DWORD length = static_cast<DWORD>(name.size());
      const LONG listed =
          registry().RegEnumKeyExW(key.get(), 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (listed == ERROR_NO_MORE_ITEMS) break;
      if (listed != ERROR_SUCCESS) return false;
      const Text child(name.data(), length);
      if (!DeleteTree(key.get(), child)) return false;
      // A child that stays although its removal succeeded would make the loop endless.
      Key still;
      if (Open(key.get(), child, still)) return false;
    }
  }
  return registry().RegDeleteKeyW(parent, path.c_str()) == ERROR_SUCCESS;
}

bool HasSubKeys(HKEY parent, const Text& path) noexcept {
  Key key;
  if (!Open(parent, path, key)) return false;
  std::array<OLECHAR, 256> name{};
  DWORD length = static_cast<DWORD>(name.size());
  return registry().RegEnumKeyExW(key.get(), 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

// Whether the version key lists a locale's entry (FLAGS and HELPDIR are not locales), in
// `found`; false when the store cannot list its subkeys. A version that cannot be opened lists
// none.
bool ListsALocale(const Text& versionKey, bool& found) {
  found = false;
  Key version;
  if (!Open(HKEY_CLASSES_ROOT, versionKey, version)) return true;
  for (DWORD i = 0;; ++i) {
    std::array<OLECHAR, 256> name{};
    DWORD length = static_cast<DWORD>(name.size());
    const LONG listed =
        registry().RegEnumKeyExW(version.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (listed == ERROR_NO_MORE_ITEMS) return true;
    if (listed != ERROR_SUCCESS) return false;
    const Text child(name.data(), length);
    if (child != u"FLAGS" && child != u"HELPDIR") found = true;
  }
}

// A library keeps the module it was read from loaded, since its records live there and a client
// may hold its type information past the module's last object. When that module is the one that
// runs this code, the last such reference is released by the module's own clean-up as it is
// unloaded, and unloading it then would take away the code that runs the clean-up: the process
// crashed on its way out. Such a module stays loaded until the process ends instead.
void KeepOwnModuleToTheEnd(HMODULE module) noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepOwnModuleToTheEnd), &info) == 0 || info.dli_fname == nullptr)
    return;
  void* own = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (own == nullptr) return;
  // The mark stays with the module; the reference that setting it took is not kept.
  if (own == module) {
    if (void* kept = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(kept);
  }
  dlclose(own);
}

class PosixTypeLibraries final : public TypeLibraries {
 public:
  HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept override {
    if (library == nullptr) return E_INVALIDARG;
    *library = nullptr;
    if (path == nullptr) return E_INVALIDARG;
    HMODULE module = moduleImage().LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return TYPE_E_CANTLOADLIBRARY;
    HRSRC resource = moduleImage().FindResourceW(module, kTypeLibResourceName, kTypeLibResourceType);
    const void* data =
        resource ? moduleImage().LockResource(moduleImage().LoadResource(module, resource)) : nullptr;
    if (data == nullptr || moduleImage().SizeofResource(module, resource) != sizeof(LibraryRecord)) {
      moduleImage().FreeLibrary(module);
      return TYPE_E_CANTLOADLIBRARY;
    }
    // The library keeps the module loaded, and with it the record.
    KeepOwnModuleToTheEnd(module);
    return posix::CreateTypeLibrary(*static_cast<const LibraryRecord*>(data), module, library);
  }

  HRESULT LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                         ITypeLib** library) noexcept override {
    if (library == nullptr) return E_INVALIDARG;
    *library = nullptr;
    try {
      Text path;
      if (const HRESULT found = RegisteredPath(libraryId, major, minor, locale, path); FAILED(found))
        return found;
      return LoadTypeLib(path.c_str(), library);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) noexcept override {
    if (library == nullptr || fullPath == nullptr) return E_INVALIDARG;
    try {
      TLIBATTR* attributes = nullptr;
      HRESULT hr = library->GetLibAttr(&attributes);
      if (FAILED(hr)) return hr;
      const TLIBATTR a = *attributes;
      library->ReleaseTLibAttr(attributes);
      UniqueBstr help;
      library->GetDocumentation(-1, nullptr, help.put(), nullptr, nullptr);

      const Text versionKey =
          u"TypeLib\\" + GuidText(a.guid) + u"\\" + VersionText(a.wMajorVerNum, a.wMinorVerNum);
      Key version;
      if (CreateWithDefault(HKEY_CLASSES_ROOT, versionKey, help ? help.get() : u"", &version) !=
          ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
      }
      const Text systemKey = Hex(a.lcid) + u"\\" + SystemName(a.syskind);
      const Text flags = Ascii(std::to_string(a.wLibFlags & ~LIBFLAG_FHASDISKIMAGE).c_str());
      Text directory = helpDir ? Text(helpDir) : Text(fullPath);
      if (!helpDir)
        directory = directory.substr(
            0, directory.find_last_of(u"/\\") == Text::npos ? 0 : directory.find_last_of(u"/\\"));
      if (CreateWithDefault(version.get(), systemKey, fullPath) != ERROR_SUCCESS ||
          CreateWithDefault(version.get(), u"FLAGS", flags.c_str()) != ERROR_SUCCESS ||
          CreateWithDefault(version.get(), u"HELPDIR", directory.c_str()) != ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
      }
      return RegisterInterfaces(library, a);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                            SYSKIND system) noexcept override {
    try {
      const Text libraryKey = u"TypeLib\\" + GuidText(libraryId);
      const Text versionKey = libraryKey + u"\\" + VersionText(major, minor);
      const Text localeKey = versionKey + u"\\" + Hex(locale);
      Key systemEntry;
      if (!Open(HKEY_CLASSES_ROOT, localeKey + u"\\" + SystemName(system), systemEntry)) {
        return TYPE_E_REGISTRYACCESS;
      }
      // The interfaces the library registered go with it.
      const std::optional<Text> path = ReadDefault(systemEntry.get());
      if (path && !UnregisterInterfacesOf(*path)) return TYPE_E_REGISTRYACCESS;
      // Each step that the store refuses ends the removal with a failure; what is left is
      // removed by unregistering again.
      if (!DeleteTree(HKEY_CLASSES_ROOT, localeKey + u"\\" + SystemName(system)))
        return TYPE_E_REGISTRYACCESS;
      if (!HasSubKeys(HKEY_CLASSES_ROOT, localeKey) && !DeleteTree(HKEY_CLASSES_ROOT, localeKey))
        return TYPE_E_REGISTRYACCESS;
      // The version goes when no locale is left under it.
      bool otherLocales = false;
      if (!ListsALocale(versionKey, otherLocales)) return TYPE_E_REGISTRYACCESS;
      if (!otherLocales && !DeleteTree(HKEY_CLASSES_ROOT, versionKey)) return TYPE_E_REGISTRYACCESS;
      if (!HasSubKeys(HKEY_CLASSES_ROOT, libraryKey) && !DeleteTree(HKEY_CLASSES_ROOT, libraryKey))
        return TYPE_E_REGISTRYACCESS;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  // The registered file for the locale, else its primary language, else the neutral locale:
  // S_OK with its path, TYPE_E_LIBNOTREGISTERED, or TYPE_E_REGISTRYACCESS when the store could
  // not be read (which is not taken for a library that nobody registered).
  // A key that another process removes (unregistering) while it is read counts as not there.
  static HRESULT RegisteredPath(REFGUID libraryId, WORD major, WORD minor, LCID locale, Text& path) {
    Key version;
    const LONG opened = registry().RegOpenKeyExW(
        HKEY_CLASSES_ROOT, (u"TypeLib\\" + GuidText(libraryId) + u"\\" + VersionText(major, minor)).c_str(),
        0, KEY_READ, version.put());
    if (opened == ERROR_FILE_NOT_FOUND) return TYPE_E_LIBNOTREGISTERED;
    if (opened != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    const LCID candidates[] = {locale, locale & 0x3FFu, 0};
    for (LCID candidate : candidates) {
      for (const char16_t* system : SystemsToTry()) {
        Key entry;
        const LONG found = registry().RegOpenKeyExW(version.get(), (Hex(candidate) + u"\\" + system).c_str(),
                                                    0, KEY_READ, entry.put());
        if (found == ERROR_FILE_NOT_FOUND) continue;
        if (found == ERROR_KEY_DELETED) return TYPE_E_LIBNOTREGISTERED;
        if (found != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
        const LONG read = ReadDefaultText(entry.get(), path);
        if (read == ERROR_SUCCESS) return S_OK;
        if (read == ERROR_KEY_DELETED) return TYPE_E_LIBNOTREGISTERED;
        if (read != ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
      }
    }
    return TYPE_E_LIBNOTREGISTERED;
  }

  static std::array<const char16_t*, sizeof(void*) == 8 ? 2 : 1> SystemsToTry() {
    if constexpr (sizeof(void*) == 8) {
      return {u"win64", u"win32"};
    } else {
      return {u"win32"};
    }
  }

  static HRESULT RegisterInterfaces(ITypeLib* library, const TLIBATTR& a) {
    const Text libraryText = GuidText(a.guid);
    const Text versionText =
        Ascii(std::to_string(a.wMajorVerNum).c_str()) + u"." + Ascii(std::to_string(a.wMinorVerNum).c_str());
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
      const std::optional<InterfaceEntry> entry = Interface(library, i);
      if (!entry) continue;
      const Text key = u"Interface\\" + GuidText(entry->iid);
      Key interfaceKey;
      if (CreateWithDefault(HKEY_CLASSES_ROOT, key, entry->name.c_str(), &interfaceKey) != ERROR_SUCCESS ||
          CreateWithDefault(interfaceKey.get(), u"ProxyStubClsid", kAutomationProxy) != ERROR_SUCCESS ||
          CreateWithDefault(interfaceKey.get(), u"ProxyStubClsid32", kAutomationProxy) != ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
      }
      Key typeLibKey;
      if (CreateWithDefault(interfaceKey.get(), u"TypeLib", libraryText.c_str(), &typeLibKey) !=
          ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
      }
      const auto size = static_cast<DWORD>((versionText.size() + 1) * sizeof(OLECHAR));
      if (registry().RegSetValueExW(typeLibKey.get(), u"Version", 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(versionText.c_str()),
                                    size) != ERROR_SUCCESS) {
        return TYPE_E_REGISTRYACCESS;
      }
    }
    return S_OK;
  }

  // Removes the interfaces of the library in the file at `path`; false when the store refuses. A
  // file that does not load has none to remove.
  bool UnregisterInterfacesOf(const Text& path) {
    // Released also when removing the interfaces runs out of memory: the library keeps its
    // module loaded.
    struct Held {
      ITypeLib* library = nullptr;
      ~Held() {
        if (library != nullptr) library->Release();
      }
    } held;
    return FAILED(LoadTypeLib(path.c_str(), &held.library)) || UnregisterInterfaces(held.library);
  }

  // False when the store refused to remove an interface's entries.
  static bool UnregisterInterfaces(ITypeLib* library) {
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
      if (const std::optional<InterfaceEntry> entry = Interface(library, i)) {
        if (!DeleteTree(HKEY_CLASSES_ROOT, u"Interface\\" + GuidText(entry->iid))) return false;
      }
    }
    return true;
  }

  struct InterfaceEntry {
    GUID iid;
    Text name;
  };

  static std::optional<InterfaceEntry> Interface(ITypeLib* library, UINT index) {
    // Released on every path, also when making the name's text runs out of memory.
    struct Held {
      ITypeInfo* info = nullptr;
      TYPEATTR* attributes = nullptr;
      ~Held() {
        if (attributes != nullptr) info->ReleaseTypeAttr(attributes);
        if (info != nullptr) info->Release();
      }
    } held;
    if (FAILED(library->GetTypeInfo(index, &held.info))) return std::nullopt;
    if (FAILED(held.info->GetTypeAttr(&held.attributes))) return std::nullopt;
    const TYPEATTR& attributes = *held.attributes;
    const bool automationInterface =
        attributes.typekind == TKIND_DISPATCH ||
        (attributes.typekind == TKIND_INTERFACE &&
         (attributes.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0);
    if (!automationInterface) return std::nullopt;
    UniqueBstr name;
    held.info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    return InterfaceEntry{attributes.guid, name ? Text(name.get()) : Text()};
  }
};

}  // namespace

TypeLibraries& OwnTypeLibraries() noexcept {
  static PosixTypeLibraries libraries;
  return libraries;
}

}  // namespace tessarine::platform
