// Module files and resources on POSIX. A module handle is what dlopen gives (a glibc handle is
// the module's link map); null names the main program. Resources come from the table that a
// module exports (module_resources.h).
#include "../module_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../own_forms.h"
#include "core/utf8.h"
#include "last_error.h"
#include "module_resources.h"

namespace tessarine::platform {
namespace {

// UTF-16 to UTF-8 for the file system; false when memory is short.
bool ToUtf8(LPCWSTR text, std::string& out) noexcept {
  try {
    out = core::Utf16ToUtf8(text);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// UTF-8 from the file system to UTF-16; malformed bytes become U+FFFD.
bool FromUtf8(const char* text, std::u16string& out) noexcept {
  try {
    out = core::Utf8ToUtf16(text);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

template <typename T>
T Fail(DWORD code) noexcept {
  posix::SetLastError(code);
  return T{};
}

// The main program's link map: the handle that null stands for.
link_map* MainProgram() noexcept {
  static link_map* const main = [] {
    link_map* map = nullptr;
    if (void* self = dlopen(nullptr, RTLD_LAZY)) {
      dlinfo(self, RTLD_DI_LINKMAP, &map);
      dlclose(self);
    }
    return map;
  }();
  return main;
}

// The loaded module that `module` names, or null when it names none: a handle is checked
// against the process's list of loaded modules before it is used. The list is walked while
// the loader holds its lock (dl_iterate_phdr calls back under it), since another thread may be
// loading or unloading a library meanwhile, and an unloaded library's record is freed.
link_map* LoadedModule(HMODULE module) noexcept {
  link_map* head = MainProgram();
  if (module == nullptr) return head;
  struct Search {
    link_map* head;
    HMODULE wanted;
    link_map* found;
  } search{head, module, nullptr};
  dl_iterate_phdr(
      [](dl_phdr_info*, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        for (link_map* map = s->head; map != nullptr; map = map->l_next) {
          if (map == s->wanted) {
            s->found = map;
            break;
          }
        }
        return 1;  // one walk is enough
      },
      &search);
  return search.found;
}

// The whole path of the file that is mapped at `address`, as the kernel recorded it when the
// file was opened: a module's name may be relative to a folder that is no longer the current
// one, or name a file that has since been removed or replaced. False when the process's map
// cannot be read or shows no file there.
bool MappedFile(const void* address, char (&path)[PATH_MAX]) noexcept {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool found = false;
  char line[PATH_MAX + 256];
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    int pathAt = 0;
    // start-end perms offset dev inode, then the path after blanks
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt == 0) continue;
    if (at < start || at >= end || line[pathAt] != '/') continue;
    std::size_t length = std::strcspn(line + pathAt, "\n");
    constexpr char kDeleted[] = " (deleted)";
    constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (length > kDeletedLength &&
        std::strncmp(line + pathAt + length - kDeletedLength, kDeleted, kDeletedLength) == 0)
      length -= kDeletedLength;
    if (length >= PATH_MAX) break;
    std::memcpy(path, line + pathAt, length);
    path[length] = '\0';
    found = true;
  }
  std::fclose(maps);
  return found;
}

bool ModulePath(link_map* map, std::string& path) noexcept {
  char resolved[PATH_MAX];
  const bool isMain = map == MainProgram() || map->l_name == nullptr || map->l_name[0] == '\0';
  if (isMain) {
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (length <= 0) return false;
    resolved[length] = '\0';
  } else if (!MappedFile(map->l_ld, resolved) && realpath(map->l_name, resolved) == nullptr) {
    return false;
  }
  try {
    path = resolved;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The resource table that `map` itself exports; not one that a module it depends on exports.
const TessarineResource* ResourceTable(link_map* map) noexcept {
  void* table = dlsym(map, posix::kResourceTableSymbol);
  if (table == nullptr) return nullptr;
  Dl_info info{};
  link_map* owner = nullptr;
  if (dladdr1(table, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != map)
    return nullptr;
  return static_cast<const TessarineResource*>(table);
}

bool SameTypeName(const char16_t* a, LPCWSTR b) noexcept {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
  }
  return *a == *b;
}

// True for an executable program: an ELF file of the executable type, or a position-
// independent one that names a program interpreter. A shared library is not one.
bool IsExecutableProgram(const char* path) noexcept {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Elf64_Ehdr header{};
  bool executable = false;
  if (read(fd, &header, sizeof(header)) == static_cast<ssize_t>(sizeof(header)) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64) {
    if (header.e_type == ET_EXEC) {
      executable = true;
    } else if (header.e_type == ET_DYN) {
      for (int i = 0; i < header.e_phnum && !executable; ++i) {
        Elf64_Phdr segment{};
        const off_t at = static_cast<off_t>(header.e_phoff + static_cast<Elf64_Off>(i) * header.e_phentsize);
        if (pread(fd, &segment, sizeof(segment), at) != static_cast<ssize_t>(sizeof(segment))) break;
        executable = segment.p_type == PT_INTERP;
      }
    }
  }
  close(fd);
  return executable;
}

class PosixModuleImage final : public ModuleImage {
 public:
  DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept override {
    link_map* map = LoadedModule(module);
    if (map == nullptr) return Fail<DWORD>(ERROR_MOD_NOT_FOUND);
    std::string narrow;
    std::u16string wide;
    if (!ModulePath(map, narrow)) return Fail<DWORD>(ERROR_FILE_NOT_FOUND);
    if (!FromUtf8(narrow.c_str(), wide)) return Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
    if (capacity == 0) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    // As Windows does: a path that does not fit is cut to capacity - 1 characters and
    // terminated, and the result is the capacity itself.
    if (wide.size() >= capacity) {
      wide.copy(path, capacity - 1);
      path[capacity - 1] = 0;
      posix::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return capacity;
    }
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    posix::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
  }

  DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, UINT flags) noexcept override {
    std::string narrow;
    if (path == nullptr || (flags & SHGFI_EXETYPE) == 0 || !ToUtf8(path, narrow)) return 0;
    return IsExecutableProgram(narrow.c_str()) ? 1 : 0;
  }

  // A data file is loaded as a module too: on POSIX its resources are reached through its
  // exported table, which needs the module loaded.
  HMODULE LoadLibraryExW(LPCWSTR path, HANDLE, DWORD) noexcept override {
    std::string narrow;
    if (path == nullptr) return Fail<HMODULE>(ERROR_INVALID_PARAMETER);
    if (!ToUtf8(path, narrow)) return Fail<HMODULE>(ERROR_NOT_ENOUGH_MEMORY);
    void* handle = dlopen(narrow.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      // A file that opens and still does not load is no module this process can load.
      const int file = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
      if (file < 0) return Fail<HMODULE>(posix::CodeForUnopenableModule(errno));
      ::close(file);
      return Fail<HMODULE>(ERROR_BAD_FORMAT);
    }
    return handle;
  }

  HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept override {
    link_map* map = LoadedModule(module);
    if (map == nullptr) return Fail<HRSRC>(ERROR_INVALID_HANDLE);
    const TessarineResource* table = ResourceTable(map);
    if (table == nullptr) return Fail<HRSRC>(ERROR_RESOURCE_DATA_NOT_FOUND);
    if (type == nullptr || IS_INTRESOURCE(type)) return Fail<HRSRC>(ERROR_RESOURCE_TYPE_NOT_FOUND);
    bool typeFound = false;
    for (const TessarineResource* entry = table; entry->type != nullptr; ++entry) {
      if (!SameTypeName(entry->type, type)) continue;
      typeFound = true;
      if (IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) == entry->id) {
        return const_cast<TessarineResource*>(entry);
      }
    }
    return Fail<HRSRC>(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  }

  HGLOBAL LoadResource(HMODULE, HRSRC resource) noexcept override {
    if (resource == nullptr) return Fail<HGLOBAL>(ERROR_INVALID_HANDLE);
    return const_cast<void*>(static_cast<const TessarineResource*>(resource)->data);
  }

  LPVOID LockResource(HGLOBAL resource) noexcept override { return resource; }

  DWORD SizeofResource(HMODULE, HRSRC resource) noexcept override {
    if (resource == nullptr) return Fail<DWORD>(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(static_cast<const TessarineResource*>(resource)->size);
  }

  BOOL FreeLibrary(HMODULE module) noexcept override {
    if (module == nullptr || LoadedModule(module) == nullptr) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    return dlclose(module) == 0 ? TRUE : Fail<BOOL>(ERROR_INVALID_HANDLE);
  }

  // The braced, upper-case form, in memory that CoTaskMemFree frees.
  HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept override {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    char narrow[39];
    std::snprintf(narrow, sizeof(narrow), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0],
                  clsid.Data4[1], clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5],
                  clsid.Data4[6], clsid.Data4[7]);
    auto* wide = static_cast<LPOLESTR>(std::malloc(sizeof(narrow) * sizeof(OLECHAR)));
    if (wide == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < sizeof(narrow); ++i) wide[i] = static_cast<unsigned char>(narrow[i]);
    *text = wide;
    return S_OK;
  }

  void CoTaskMemFree(LPVOID memory) noexcept override { std::free(memory); }
};

}  // namespace

ModuleImage& OwnModuleImage() noexcept {
  static PosixModuleImage image;
  return image;
}

}  // namespace tessarine::platform
