// ITypeInfo of the POSIX form: one type description of a library record, in one view.
#include <new>

#include "../automation.h"
#include "../strings.h"
#include "type_information.h"

namespace tessarine::platform::posix {
namespace {

// The unit for call-table offsets and instance sizes: 8 bytes in a 64-bit process, 4 in a 32-bit
// one.
constexpr USHORT kPointerSize = sizeof(void*);

// What IDispatch brings into the dispatch view of a dual interface, before its own members.
struct InheritedMember {
  const OLECHAR* name;
  MEMBERID memberId;
  VARTYPE returns;
};
// The order is that of the call table, since GetFuncDesc turns a position here into an offset:
// AddRef at position 1 gets offset 8 with 8-byte pointers. Moving an entry changes the offset it
// reports.
constexpr InheritedMember kInherited[] = {
    {OLESTR("QueryInterface"), 0x60000000, VT_VOID}, {OLESTR("AddRef"), 0x60000001, VT_UI4},
    {OLESTR("Release"), 0x60000002, VT_UI4},         {OLESTR("GetTypeInfoCount"), 0x60010000, VT_VOID},
    {OLESTR("GetTypeInfo"), 0x60010001, VT_VOID},    {OLESTR("GetIDsOfNames"), 0x60010002, VT_VOID},
    {OLESTR("Invoke"), 0x60010003, VT_VOID},
};
constexpr UINT kInheritedCount = sizeof(kInherited) / sizeof(kInherited[0]);

// References: a type of this library in one of its views, or IDispatch in the imported library.
constexpr HREFTYPE kImportedDispatch = 0x80000000u;
// The low bit holds the view and the bits above it the type's index, which GetRefTypeInfo takes
// apart again. Type 3 gives 6 for its primary view and 7 for its call-table view. The top bit
// stays clear for any index below 0x40000000, so no such reference equals kImportedDispatch.
HREFTYPE ReferenceTo(UINT index, TypeView view) noexcept {
  return (index << 1) | (view == TypeView::CallTable ? 1u : 0u);
}

bool IsRetval(const ParameterRecord& p) noexcept { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

// One FUNCDESC with room for its parameters, freed as a whole by ReleaseFuncDesc.
constexpr UINT kMaxParameters = 8;
// `desc` has to stay the first member, because callers hold only its address and ReleaseFuncDesc
// casts that back to the block. The descriptions point into the block's own arrays, so a block
// must not be copied or freed in parts.
struct FuncDescBlock {
  FUNCDESC desc;
  ELEMDESC parameters[kMaxParameters];
  TYPEDESC pointed[kMaxParameters + 1];
};

// `pointed` has to live as long as `desc`, which keeps its address for a by-pointer parameter. A
// by-pointer VT_I4 becomes VT_PTR leading to VT_I4; a plain one is VT_I4 directly and leaves
// `pointed` untouched.
void DescribeType(const ParameterRecord& p, TYPEDESC& desc, TYPEDESC& pointed) noexcept {
  if (p.byPointer) {
    pointed.vt = p.type;
    desc.vt = VT_PTR;
    desc.lptdesc = &pointed;
  } else {
    desc.vt = p.type;
  }
}

}  // namespace

// Holds a reference on the library for the object's whole life, so that the record behind
// `record()` stays valid even when the caller has released the library. `index` must be within the
// library's types, as `record()` does not check it.
TypeInfoObject::TypeInfoObject(TypeLibraryObject& library, UINT index, TypeView view) noexcept
    : library_(library), index_(index), view_(view) {
  library_.AddRef();
}

TypeInfoObject::~TypeInfoObject() { library_.Release(); }

const TypeRecord& TypeInfoObject::record() const noexcept { return library_.record().types[index_]; }
// True only for a dual interface in its primary view. A coclass is also shown in the primary view
// but has no inherited members, so the kind has to be tested too.
bool TypeInfoObject::dispatchView() const noexcept {
  return record().kind == TKIND_DISPATCH && view_ == TypeView::Primary;
}
UINT TypeInfoObject::inheritedCount() const noexcept { return dispatchView() ? kInheritedCount : 0; }
UINT TypeInfoObject::functionCount() const noexcept {
  return inheritedCount() + static_cast<UINT>(record().functions.size());
}

HRESULT TypeInfoObject::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeInfoObject::AddRef() noexcept { return ++refCount_; }

// The count is kept in a local because the object may be gone by the return. The last release also
// runs the destructor, which gives up the reference on the library.
ULONG TypeInfoObject::Release() noexcept {
  const ULONG count = --refCount_;
  if (count == 0) delete this;
  return count;
}

// The caller owns the result and hands it back through ReleaseTypeAttr. Fields not set below stay
// zero from the value initialization, among them the count of variables, which agrees with
// GetVarDesc finding none.
HRESULT TypeInfoObject::GetTypeAttr(TYPEATTR** ppTypeAttr) noexcept {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  auto* attributes = new (std::nothrow) TYPEATTR{};
  if (attributes == nullptr) return E_OUTOFMEMORY;
  const TypeRecord& type = record();
  attributes->guid = type.guid;
  attributes->lcid = library_.record().locale;  // the locale of its names and help strings
  attributes->memidConstructor = MEMBERID_NIL;
  attributes->memidDestructor = MEMBERID_NIL;
  attributes->cbSizeInstance = kPointerSize;
  attributes->cbAlignment = kPointerSize;
  attributes->wMajorVerNum = type.majorVersion;
  attributes->wMinorVerNum = type.minorVersion;
  // A dual interface with 5 methods of its own reports 12 in the dispatch view and 5 in the
  // call-table view; GetFuncDesc accepts the same range of indexes.
  attributes->cFuncs = static_cast<WORD>(functionCount());
  // A type that is not a coclass reports one base, the IDispatch that GetRefTypeOfImplType gives
  // for index 0. The extra index -1 is not counted.
  attributes->cImplTypes = static_cast<WORD>(type.kind == TKIND_COCLASS ? type.implemented.size() : 1);
  attributes->tdescAlias.vt = VT_EMPTY;
  if (type.kind == TKIND_COCLASS) {
    attributes->typekind = TKIND_COCLASS;
    attributes->wTypeFlags = type.flags;
  } else if (dispatchView()) {
    // The dispatch view counts IDispatch's seven slots and is not itself OLE-Automation-typed.
    attributes->typekind = TKIND_DISPATCH;
    attributes->cbSizeVft = static_cast<WORD>(kInheritedCount * kPointerSize);
    attributes->wTypeFlags = static_cast<WORD>(type.flags & ~TYPEFLAG_FOLEAUTOMATION);
  } else {
    attributes->typekind = TKIND_INTERFACE;
    attributes->cbSizeVft = static_cast<WORD>(type.callTableSlots * kPointerSize);
    attributes->wTypeFlags = type.flags;
  }
  *ppTypeAttr = attributes;
  return S_OK;
}

HRESULT TypeInfoObject::GetTypeComp(ITypeComp** ppTComp) noexcept {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

// Indexes run over the inherited members first and then the record's own, so with seven inherited
// ones index 9 is the record's function 2 in the dispatch view, while the call-table view has that
// function at index 2. The caller returns the description through ReleaseFuncDesc, which frees
// everything it points to.
HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) noexcept {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= functionCount()) return TYPE_E_ELEMENTNOTFOUND;
  auto* block = new (std::nothrow) FuncDescBlock{};
  if (block == nullptr) return E_OUTOFMEMORY;
  FUNCDESC& desc = block->desc;
  desc.invkind = INVOKE_FUNC;
  desc.callconv = CC_STDCALL;
  desc.funckind = dispatchView() ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  desc.lprgelemdescParam = block->parameters;
  if (index < inheritedCount()) {
    const InheritedMember& member = kInherited[index];
    desc.memid = member.memberId;
    desc.oVft = static_cast<SHORT>(index * kPointerSize);
    desc.elemdescFunc.tdesc.vt = member.returns;
    desc.wFuncFlags = FUNCFLAG_FRESTRICTED;
    *ppFuncDesc = &desc;
    return S_OK;
  }
  // Cannot wrap below zero: smaller indexes were answered by the inherited branch above, and the
  // check at the top bounds it from the other side.
  const FunctionRecord& function = record().functions[index - inheritedCount()];
  desc.memid = function.memberId;
  desc.oVft = static_cast<SHORT>(function.slot * kPointerSize);
  desc.elemdescFunc.tdesc.vt = VT_HRESULT;
  SHORT count = 0;
  // Take a method with an input string and a by-pointer VT_I4 result marked as retval. The
  // dispatch view gives one parameter and the return type VT_I4; the call-table view gives two
  // parameters, the second a VT_PTR to VT_I4, and the return type VT_HRESULT.
  for (const ParameterRecord& p : function.parameters) {
    // Keeps the writes below inside the block's fixed arrays.
    if (count == static_cast<SHORT>(kMaxParameters)) break;
    // The dispatch view shows the [out, retval] parameter as the function's value.
    if (dispatchView() && IsRetval(p)) {
      // The value's own type is reported, not a pointer to it. `count` does not advance, so the
      // parameters that follow stay contiguous.
      desc.elemdescFunc.tdesc.vt = p.type;
      continue;
    }
    ELEMDESC& element = block->parameters[count];
    DescribeType(p, element.tdesc, block->pointed[count]);
    element.paramdesc.wParamFlags = p.flags;
    ++count;
  }
  desc.cParams = count;
  *ppFuncDesc = &desc;
  return S_OK;
}

// No type here has variables, so every index is out of range.
HRESULT TypeInfoObject::GetVarDesc(UINT, VARDESC** ppVarDesc) noexcept {
  if (ppVarDesc) *ppVarDesc = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

// Gives the member's name and then its parameters' names, in record order, as strings the caller
// must free. `pcNames` is set to the number written only on success and stays 0 on every failure.
HRESULT TypeInfoObject::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) noexcept {
  if (rgBstrNames == nullptr || pcNames == nullptr) return E_INVALIDARG;
  *pcNames = 0;
  for (UINT i = 0; i < inheritedCount(); ++i) {
    if (kInherited[i].memberId != memid) continue;
    if (cMaxNames == 0) return S_OK;
    if ((rgBstrNames[0] = automation().SysAllocString(kInherited[i].name)) == nullptr) return E_OUTOFMEMORY;
    *pcNames = 1;
    return S_OK;
  }
  for (const FunctionRecord& function : record().functions) {
    if (function.memberId != memid) continue;
    UINT written = 0;
    // A full array counts as success, so surplus names are dropped without an error: with room for
    // 2, a method with three parameters yields its own name and the first parameter's. False means
    // only that an allocation failed.
    auto put = [&](const OLECHAR* name) noexcept {
      if (written >= cMaxNames) return true;
      if ((rgBstrNames[written] = automation().SysAllocString(name)) == nullptr) return false;
      ++written;
      return true;
    };
    bool ok = put(function.name);
    for (const ParameterRecord& p : function.parameters) {
      if (!ok) break;
      // GetFuncDesc leaves this parameter out of the dispatch view as well, so names and parameter
      // descriptions stay in step.
      if (dispatchView() && IsRetval(p)) continue;
      ok = put(p.name);
    }
    // All or nothing: the strings already made are freed, since the caller is told that it
    // received none.
    if (!ok) {
      while (written > 0) automation().SysFreeString(rgBstrNames[--written]);
      return E_OUTOFMEMORY;
    }
    *pcNames = written;
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) noexcept {
  if (pRefType == nullptr) return E_INVALIDARG;
  const TypeRecord& type = record();
  // Handled before the special index -1, which as an unsigned value is the largest UINT and so
  // fails the range check here.
  if (type.kind == TKIND_COCLASS) {
    if (index >= type.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = ReferenceTo(type.implemented[index].typeIndex, TypeView::Primary);
    return S_OK;
  }
  if (index == 0) {
    *pRefType = kImportedDispatch;
    return S_OK;
  }
  // -1 on the dispatch view of a dual interface reaches its call-table view.
  if (index == static_cast<UINT>(-1) && dispatchView()) {
    *pRefType = ReferenceTo(index_, TypeView::CallTable);
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) noexcept {
  if (pImplTypeFlags == nullptr) return E_INVALIDARG;
  const TypeRecord& type = record();
  if (type.kind == TKIND_COCLASS) {
    if (index >= type.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = type.implemented[index].flags;
    return S_OK;
  }
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = 0;
  return S_OK;
}

// The first name selects the member, without regard to case; the rest are looked up among that
// member's parameters. For a method with parameters `a` and `b`, the names method, `B` give its
// member id and 1. One unknown parameter name makes the result DISP_E_UNKNOWNNAME, yet the ids
// that were found are still filled in.
HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) noexcept {
  if (rgszNames == nullptr || pMemId == nullptr) return E_INVALIDARG;
  if (cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < inheritedCount(); ++i) {
    if (lstrcmpiW(kInherited[i].name, rgszNames[0]) != 0) continue;
    pMemId[0] = kInherited[i].memberId;
    HRESULT hr = S_OK;
    // The inherited members carry no parameter names, so any further name is unknown, while the
    // member's own id stands.
    for (UINT n = 1; n < cNames; ++n) {
      pMemId[n] = MEMBERID_NIL;
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  for (const FunctionRecord& function : record().functions) {
    if (lstrcmpiW(function.name, rgszNames[0]) != 0) continue;
    pMemId[0] = function.memberId;
    // The names after the member's are its parameters' names, answered by position.
    HRESULT hr = S_OK;
    for (UINT n = 1; n < cNames; ++n) {
      pMemId[n] = MEMBERID_NIL;
      for (UINT p = 0; p < function.parameters.size(); ++p) {
        if (lstrcmpiW(function.parameters[p].name, rgszNames[n]) == 0) pMemId[n] = static_cast<MEMBERID>(p);
      }
      if (pMemId[n] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // An unknown member leaves no name known.
  for (UINT n = 0; n < cNames; ++n) pMemId[n] = MEMBERID_NIL;
  return DISP_E_UNKNOWNNAME;
}

// Only the record's own functions are searched, so the inherited ids that the dispatch view lists
// are not callable this way. `pvInstance` must be an object whose call table matches this type,
// because the call goes through its slots.
HRESULT TypeInfoObject::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept {
  if (pvInstance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  if (record().kind == TKIND_COCLASS) return DISP_E_MEMBERNOTFOUND;
  for (const FunctionRecord& function : record().functions) {
    // Every member here is a method; a call that asks only for a property does not reach it.
    if (function.memberId != memid || (wFlags & INVOKE_FUNC) == 0) continue;
    return InvokeThroughCallTable(function, pvInstance, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT TypeInfoObject::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                         DWORD* pdwHelpContext, BSTR* pBstrHelpFile) noexcept {
  const TypeRecord& type = record();
  // MEMBERID_NIL stands for the type itself and not one of its members, so it is answered before
  // any search.
  if (memid == MEMBERID_NIL) {
    return WriteTypeDocumentation(type.name, type.helpString, pBstrName, pBstrDocString, pdwHelpContext,
                                  pBstrHelpFile);
  }
  for (UINT i = 0; i < inheritedCount(); ++i) {
    if (kInherited[i].memberId == memid) {
      return WriteTypeDocumentation(kInherited[i].name, nullptr, pBstrName, pBstrDocString, pdwHelpContext,
                                    pBstrHelpFile);
    }
  }
  for (const FunctionRecord& function : type.functions) {
    if (function.memberId == memid) {
      return WriteTypeDocumentation(function.name, function.helpString, pBstrName, pBstrDocString,
                                    pdwHelpContext, pBstrHelpFile);
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                    WORD* pwOrdinal) noexcept {
  if (pBstrDllName) *pBstrDllName = nullptr;
  if (pBstrName) *pBstrName = nullptr;
  if (pwOrdinal) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) noexcept {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // The standard library that IDispatch comes from has no record of its own here.
  if (hRefType == kImportedDispatch) return TYPE_E_LIBNOTREGISTERED;
  // Undoes ReferenceTo: 7 becomes index 3 in the call-table view.
  const UINT index = hRefType >> 1;
  const TypeView view = (hRefType & 1u) ? TypeView::CallTable : TypeView::Primary;
  // Has to come before the kind test below, which indexes the types, and before the constructor,
  // which trusts its index.
  if (index >= library_.record().types.size()) return TYPE_E_ELEMENTNOTFOUND;
  // Only a dual interface has a second view; a reference with the low bit set for any other kind
  // names nothing.
  if (view == TypeView::CallTable && library_.record().types[index].kind != TKIND_DISPATCH) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  *ppTInfo = new (std::nothrow) TypeInfoObject(library_, index, view);
  // The new object starts with a count of 1, which is the caller's reference, so no AddRef is
  // needed.
  return *ppTInfo ? S_OK : E_OUTOFMEMORY;
}

// None of the kinds described here is a module, the kind whose members have static addresses;
// GetDllEntry answers with the same error for that reason.
HRESULT TypeInfoObject::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) noexcept {
  if (ppv) *ppv = nullptr;
  return TYPE_E_BADMODULEKIND;
}

HRESULT TypeInfoObject::CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) noexcept {
  if (ppvObj) *ppvObj = nullptr;
  return E_NOTIMPL;
}

// Succeeds with a null string, which by the BSTR convention means an empty one: there is no
// marshaling information to give.
HRESULT TypeInfoObject::GetMops(MEMBERID, BSTR* pBstrMops) noexcept {
  if (pBstrMops == nullptr) return E_INVALIDARG;
  *pBstrMops = nullptr;
  return S_OK;
}

// Either output may be null. The library handed out carries a reference of its own, which the
// caller must release.
HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) noexcept {
  if (ppTLib) {
    library_.AddRef();
    *ppTLib = &library_;
  }
  if (pIndex) *pIndex = index_;
  return S_OK;
}

// Takes only what GetTypeAttr made, since the memory has to come from the matching `new`; null is
// harmless.
void TypeInfoObject::ReleaseTypeAttr(TYPEATTR* pTypeAttr) noexcept { delete pTypeAttr; }

void TypeInfoObject::ReleaseFuncDesc(FUNCDESC* pFuncDesc) noexcept {
  // The description is the first member of the block it was made in.
  delete reinterpret_cast<FuncDescBlock*>(pFuncDesc);
}

void TypeInfoObject::ReleaseVarDesc(VARDESC*) noexcept {}

}  // namespace tessarine::platform::posix
