// ITypeLib of the POSIX form over a constant library record.
#include <new>
#include <utility>

#include "../automation.h"
#include "../module_image.h"
#include "../strings.h"
#include "type_information.h"

namespace tessarine::platform::posix {
namespace {

BSTR Copy(const OLECHAR* text) noexcept { return text ? automation().SysAllocString(text) : nullptr; }

}  // namespace

HRESULT WriteTypeDocumentation(const OLECHAR* name, const OLECHAR* help, BSTR* pName, BSTR* pDoc,
                               DWORD* pContext, BSTR* pFile) noexcept {
  if (pName) *pName = nullptr;
  if (pDoc) *pDoc = nullptr;
  if (pFile) *pFile = nullptr;
  if (pContext) *pContext = 0;
  if (pName && (*pName = Copy(name)) == nullptr && name) return E_OUTOFMEMORY;
  if (pDoc && (*pDoc = Copy(help)) == nullptr && help) {
    // Nothing half-written is handed out.
    if (pName) automation().SysFreeString(std::exchange(*pName, nullptr));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CreateTypeLibrary(const LibraryRecord& record, HMODULE module, ITypeLib** library) noexcept {
  if (library == nullptr) return E_POINTER;
  *library = new (std::nothrow) TypeLibraryObject(record, module);
  if (*library == nullptr) {
    if (module) moduleImage().FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

TypeLibraryObject::~TypeLibraryObject() {
  if (module_) moduleImage().FreeLibrary(module_);
}

HRESULT TypeLibraryObject::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
    *ppv = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeLibraryObject::AddRef() noexcept { return ++refCount_; }

ULONG TypeLibraryObject::Release() noexcept {
  const ULONG count = --refCount_;
  if (count == 0) delete this;
  return count;
}

UINT TypeLibraryObject::GetTypeInfoCount() noexcept { return static_cast<UINT>(record_.types.size()); }

HRESULT TypeLibraryObject::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) noexcept {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= record_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = new (std::nothrow) TypeInfoObject(*this, index, TypeView::Primary);
  return *ppTInfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLibraryObject::GetTypeInfoType(UINT index, TYPEKIND* pTKind) noexcept {
  if (pTKind == nullptr) return E_INVALIDARG;
  if (index >= record_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = record_.types[index].kind;
  return S_OK;
}

HRESULT TypeLibraryObject::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) noexcept {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  for (UINT i = 0; i < record_.types.size(); ++i) {
    if (IsEqualGUID(record_.types[i].guid, guid)) return GetTypeInfo(i, ppTInfo);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibraryObject::GetLibAttr(TLIBATTR** ppTLibAttr) noexcept {
  if (ppTLibAttr == nullptr) return E_INVALIDARG;
  auto* attributes = new (std::nothrow) TLIBATTR{};
  if (attributes == nullptr) return E_OUTOFMEMORY;
  attributes->guid = record_.guid;
  attributes->lcid = record_.locale;
  attributes->syskind = record_.system;
  attributes->wMajorVerNum = record_.majorVersion;
  attributes->wMinorVerNum = record_.minorVersion;
  // A loaded library reports that it came from a file, as the platform's loader does.
  attributes->wLibFlags = static_cast<WORD>(record_.flags | LIBFLAG_FHASDISKIMAGE);
  *ppTLibAttr = attributes;
  return S_OK;
}

HRESULT TypeLibraryObject::GetTypeComp(ITypeComp** ppTComp) noexcept {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibraryObject::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                            DWORD* pdwHelpContext, BSTR* pBstrHelpFile) noexcept {
  if (index == -1) {
    return WriteTypeDocumentation(record_.name, record_.helpString, pBstrName, pBstrDocString, pdwHelpContext,
                                  pBstrHelpFile);
  }
  if (index < 0 || static_cast<UINT>(index) >= record_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TypeRecord& type = record_.types[static_cast<UINT>(index)];
  return WriteTypeDocumentation(type.name, type.helpString, pBstrName, pBstrDocString, pdwHelpContext,
                                pBstrHelpFile);
}

HRESULT TypeLibraryObject::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) noexcept {
  if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
  *pfName = FALSE;
  // A name found is written back as the library spells it, as Windows' IsName does; the two
  // differ only in case, so they have the same length.
  const auto found = [&](const OLECHAR* name) {
    if (lstrcmpiW(name, szNameBuf) != 0) return false;
    for (UINT i = 0; name[i] != 0; ++i) szNameBuf[i] = name[i];
    *pfName = TRUE;
    return true;
  };
  for (const TypeRecord& type : record_.types) {
    if (found(type.name)) return S_OK;
    for (const FunctionRecord& function : type.functions) {
      if (found(function.name)) return S_OK;
      for (const ParameterRecord& parameter : function.parameters) {
        if (found(parameter.name)) return S_OK;
      }
    }
  }
  return S_OK;
}

HRESULT TypeLibraryObject::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                                    USHORT* pcFound) noexcept {
  if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr)
    return E_INVALIDARG;
  const USHORT capacity = *pcFound;
  USHORT found = 0;
  for (UINT i = 0; i < record_.types.size() && found < capacity; ++i) {
    const TypeRecord& type = record_.types[i];
    MEMBERID id = MEMBERID_NIL;
    bool match = lstrcmpiW(type.name, szNameBuf) == 0;
    for (const FunctionRecord& function : type.functions) {
      if (!match && lstrcmpiW(function.name, szNameBuf) == 0) {
        match = true;
        id = function.memberId;
      }
    }
    if (!match) continue;
    HRESULT hr = GetTypeInfo(i, &ppTInfo[found]);
    if (FAILED(hr)) {
      // The caller gets none of them, so the ones made so far are given back.
      for (USHORT k = 0; k < found; ++k) {
        ppTInfo[k]->Release();
        ppTInfo[k] = nullptr;
      }
      *pcFound = 0;
      return hr;
    }
    rgMemId[found++] = id;
  }
  *pcFound = found;
  return S_OK;
}

void TypeLibraryObject::ReleaseTLibAttr(TLIBATTR* pTLibAttr) noexcept { delete pTLibAttr; }

}  // namespace tessarine::platform::posix
