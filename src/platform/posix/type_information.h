// The POSIX form's type libraries and type information: ITypeLib and ITypeInfo objects over a
// constant library record. A dual interface shows two views, as the platform's service shows
// them: the dispatch view (what the library's index and GetTypeInfoOfGuid give; it lists the
// seven inherited members first) and the call-table view, reached through
// GetRefTypeOfImplType(-1), with only the interface's own members and their offsets.
#pragma once

#include <atomic>

#include "../type_library_records.h"
#include "../win_types.h"

namespace tessarine::platform::posix {

// Makes a library over `record`; `module` (may be null) is freed when the library's last
// reference goes, so a record that lives in a loaded module outlives every object made here.
HRESULT CreateTypeLibrary(const LibraryRecord& record, HMODULE module, ITypeLib** library) noexcept;

// Writes the requested name and help string (help context 0, no help file).
HRESULT WriteTypeDocumentation(const OLECHAR* name, const OLECHAR* help, BSTR* pName, BSTR* pDoc,
                               DWORD* pContext, BSTR* pFile) noexcept;

enum class TypeView { Primary, CallTable };

class TypeLibraryObject;

class TypeInfoObject final : public ITypeInfo {
 public:
  TypeInfoObject(TypeLibraryObject& library, UINT index, TypeView view) noexcept;
  ~TypeInfoObject();
  TypeInfoObject(const TypeInfoObject&) = delete;
  TypeInfoObject& operator=(const TypeInfoObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                     UINT* pcNames) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) noexcept override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                          MEMBERID* pMemId) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                        BSTR* pBstrName, WORD* pwOrdinal) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) noexcept override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) noexcept override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) noexcept override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) noexcept override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) noexcept override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) noexcept override;

 private:
  const TypeRecord& record() const noexcept;
  bool dispatchView() const noexcept;
  // The members this view lists: the inherited ones (dispatch view only), then the own ones.
  UINT inheritedCount() const noexcept;
  UINT functionCount() const noexcept;

  std::atomic<ULONG> refCount_{1};
  TypeLibraryObject& library_;
  UINT index_;
  TypeView view_;
};

class TypeLibraryObject final : public ITypeLib {
 public:
  TypeLibraryObject(const LibraryRecord& record, HMODULE module) noexcept
      : record_(record), module_(module) {}
  ~TypeLibraryObject();
  TypeLibraryObject(const TypeLibraryObject&) = delete;
  TypeLibraryObject& operator=(const TypeLibraryObject&) = delete;

  const LibraryRecord& record() const noexcept { return record_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  UINT STDMETHODCALLTYPE GetTypeInfoCount() noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) noexcept override;
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) noexcept override;
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                     MEMBERID* rgMemId, USHORT* pcFound) noexcept override;
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) noexcept override;

 private:
  std::atomic<ULONG> refCount_{1};
  const LibraryRecord& record_;
  HMODULE module_;
};

// Calls `function` through the call table of `instance` with the arguments of `parameters`,
// checked and converted as the platform's type-information invocation does.
HRESULT InvokeThroughCallTable(const FunctionRecord& function, void* instance, DISPPARAMS* parameters,
                               VARIANT* result, EXCEPINFO* exception, UINT* argumentError) noexcept;

}  // namespace tessarine::platform::posix
