#include "type_libraries_double.h"

#include <algorithm>
#include <cstdio>

namespace tessarine::testing {
namespace {

std::string GuidText(const GUID& g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

}  // namespace

// A loaded library: only its attributes and its reference count mean anything here.
class TypeLibrariesDouble::Library final : public ITypeLib {
 public:
  Library(TypeLibrariesDouble& owner, const GUID& id, SYSKIND system) : owner_(owner) {
    attributes_.guid = id;
    attributes_.lcid = 0x409;
    attributes_.syskind = system;
    attributes_.wMajorVerNum = 1;
    attributes_.wMinorVerNum = 0;
    attributes_.wLibFlags = 0;
    ++owner_.live_;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) {
      --owner_.live_;
      delete this;
    }
    return left;
  }
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT, TYPEKIND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** out) override {
    *out = nullptr;
    if (owner_.log_.Record("GetLibAttr") || owner_.failAttributes) return E_OUTOFMEMORY;
    *out = &attributes_;
    ++owner_.attributes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {
    owner_.log_.Record("ReleaseTLibAttr");
    --owner_.attributes_;
  }

 private:
  ~Library() = default;
  TypeLibrariesDouble& owner_;
  ULONG count_ = 1;
  TLIBATTR attributes_{};
};

TypeLibrariesDouble::~TypeLibrariesDouble() = default;

void TypeLibrariesDouble::AddLibraryFile(const std::u16string& path, const GUID& libraryId, SYSKIND system) {
  files_.push_back({path, libraryId, system});
}

HRESULT TypeLibrariesDouble::LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept {
  *library = nullptr;
  const std::u16string name = Text(path);
  if (log_.Record("LoadTypeLib", Narrow(name.c_str()))) return failure;
  for (const auto& file : files_) {
    if (SameText(file.path, name)) {
      *library = new Library(*this, file.libraryId, file.system);
      return S_OK;
    }
  }
  return static_cast<HRESULT>(0x80029C4A);  // TYPE_E_CANTLOADLIBRARY
}

HRESULT TypeLibrariesDouble::LoadRegTypeLib(REFGUID, WORD, WORD, LCID, ITypeLib** library) noexcept {
  *library = nullptr;
  log_.Record("LoadRegTypeLib");
  return static_cast<HRESULT>(0x8002801D);  // TYPE_E_LIBNOTREGISTERED
}

HRESULT TypeLibrariesDouble::RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath,
                                             LPCOLESTR helpDir) noexcept {
  const std::u16string path = Text(fullPath), help = Text(helpDir);
  if (log_.Record("RegisterTypeLib", Narrow(path.c_str()) + "|" + Narrow(help.c_str()))) return failure;
  TLIBATTR* attributes = nullptr;
  GUID id{};
  if (SUCCEEDED(library->GetLibAttr(&attributes))) {
    id = attributes->guid;
    library->ReleaseTLibAttr(attributes);
  }
  for (auto& r : registrations) {
    if (IsEqualGUID(r.libraryId, id)) {
      r.path = path;
      r.helpDirectory = help;
      return S_OK;
    }
  }
  registrations.push_back({id, path, help});
  return S_OK;
}

HRESULT TypeLibrariesDouble::UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                               SYSKIND system) noexcept {
  if (log_.Record("UnRegisterTypeLib", GuidText(libraryId) + "," + std::to_string(major) + "." +
                                           std::to_string(minor) + "," + std::to_string(locale) + "," +
                                           std::to_string(static_cast<int>(system))))
    return failure;
  registrations.erase(
      std::remove_if(registrations.begin(), registrations.end(),
                     [&](const Registration& r) { return IsEqualGUID(r.libraryId, libraryId); }),
      registrations.end());
  return S_OK;
}

}  // namespace tessarine::testing
