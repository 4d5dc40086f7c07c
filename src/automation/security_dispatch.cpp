// Late-bound dispatch of Security: a fixed table of its three members with checks and a string
// conversion of its own, so that calling it by name needs no type information. GetTypeInfoCount
// and GetTypeInfo read type information from the module's own file; GetClassInfo reads the
// coclass's from the registered library.
#include <string>

#include "core/status.h"
#include "module/module_file.h"
#include "module/wide_text.h"
#include "objects/security.h"
#include "platform/automation.h"
#include "platform/strings.h"
#include "platform/type_libraries.h"
#include "type_info_cache.h"

namespace tessarine {
namespace {

struct Member {
  const OLECHAR* name;
  DISPID dispId;
  UINT arguments;
};

constexpr Member kMembers[] = {
    {OLESTR("Logon"), DISPID_Logon, 3},
    {OLESTR("Logoff"), DISPID_Logoff, 0},
    {OLESTR("GetErrorString"), DISPID_GetErrorString, 0},
};

// A block larger than this is refused before anything is touched, the result included. It is
// a fixed bound, not the largest member's count (Logon's 3): a count that does not fit the
// member is refused later, once the result has been emptied.
constexpr UINT kMaxArguments = 4;

// The ISecurity type information from the type library stored in the module's own file.
HRESULT LoadFromModuleFile(ITypeInfo** info) noexcept {
  *info = nullptr;
  std::u16string path;
  RETURN_IF_FAILED(module::GetModulePath(path));
  ITypeLib* library = nullptr;
  RETURN_IF_FAILED(platform::typeLibraries().LoadTypeLib(module::Wide(path), &library));
  const HRESULT hr = library->GetTypeInfoOfGuid(IID_ISecurity, info);
  library->Release();
  return hr;
}

// Makes one Logon argument a string: a value that is not already one is converted, and the
// string replaces the argument where the caller keeps it.
HRESULT MakeArgumentString(VARIANT& argument) noexcept {
  if (argument.vt == VT_BSTR) return S_OK;
  VARIANT* value = &argument;
  if (argument.vt == (VT_BYREF | VT_VARIANT)) value = argument.pvarVal;
  if (value == nullptr || (value->vt & VT_BYREF) != 0) return DISP_E_TYPEMISMATCH;
  // A string is read where it is: converting would copy it and free the caller's, which may be
  // a password, unwiped.
  if (value->vt == VT_BSTR) return S_OK;
  VARIANT converted;
  platform::automation().VariantInit(&converted);
  RETURN_IF_FAILED(platform::automation().VariantChangeType(&converted, value, 0, VT_BSTR));
  platform::automation().VariantClear(value);
  *value = converted;
  return S_OK;
}

// The string an argument holds once every argument has been made a string. It is read only
// then: two arguments may refer to one variable of the caller's, and converting the second
// replaces the string that the first one's conversion left there.
BSTR ArgumentString(const VARIANT& argument) noexcept {
  return argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal->bstrVal : argument.bstrVal;
}

// Logon with the block's arguments, which it holds last first: userName at 2, password at 0.
// Each is made a string first; one that cannot be is named in `puArgErr`.
HRESULT InvokeLogon(ISecurity& self, VARIANT* arguments, UINT* puArgErr, LONG& success) noexcept {
  if (arguments == nullptr) return E_INVALIDARG;
  for (UINT position = 3; position-- > 0;) {
    if (FAILED(MakeArgumentString(arguments[position]))) {
      if (puArgErr != nullptr) *puArgErr = position;
      return DISP_E_TYPEMISMATCH;
    }
  }
  return self.Logon(ArgumentString(arguments[2]), ArgumentString(arguments[1]), ArgumentString(arguments[0]),
                    &success);
}

}  // namespace

HRESULT CSecurity::GetTypeInfoCount(UINT* pctinfo) noexcept {
  if (pctinfo == nullptr) return E_POINTER;
  ITypeInfo* info = nullptr;
  *pctinfo = SUCCEEDED(LoadFromModuleFile(&info)) ? 1 : 0;
  if (info) info->Release();
  return S_OK;
}

HRESULT CSecurity::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) noexcept {
  if (iTInfo != 0) return DISP_E_BADINDEX;
  if (ppTInfo == nullptr) return E_POINTER;
  return LoadFromModuleFile(ppTInfo);
}

HRESULT CSecurity::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) noexcept {
  for (UINT i = 0; i < cNames; ++i) {
    const Member* found = nullptr;
    for (const Member& member : kMembers) {
      if (platform::lstrcmpiW(rgszNames[i], member.name) == 0) {
        found = &member;
        break;
      }
    }
    if (found == nullptr) return DISP_E_UNKNOWNNAME;
    rgDispId[i] = found->dispId;
  }
  return S_OK;
}

HRESULT CSecurity::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                          VARIANT* pVarResult, EXCEPINFO*, UINT* puArgErr) noexcept {
  if (pDispParams == nullptr) return DISP_E_BADVARTYPE;
  if (pDispParams->cArgs > kMaxArguments) return DISP_E_BADPARAMCOUNT;
  if (pVarResult != nullptr) platform::automation().VariantInit(pVarResult);
  // A property put names its value DISPID_PROPERTYPUT; the arguments still count by position.
  // A block that counts names or arguments it does not hold is refused, not read.
  if (pDispParams->cNamedArgs > 0 && pDispParams->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  if (pDispParams->cNamedArgs > 1 ||
      (pDispParams->cNamedArgs == 1 && pDispParams->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
    return DISP_E_NONAMEDARGS;
  }
  const Member* member = nullptr;
  for (const Member& candidate : kMembers) {
    if (candidate.dispId == dispIdMember) member = &candidate;
  }
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (pDispParams->cArgs != member->arguments) return DISP_E_BADPARAMCOUNT;

  ISecurity& self = *this;
  if (member->dispId == DISPID_GetErrorString) {
    platform::UniqueBstr message;
    const HRESULT hr = self.GetErrorString(message.put());
    if (SUCCEEDED(hr) && pVarResult != nullptr) {
      pVarResult->vt = VT_BSTR;
      pVarResult->bstrVal = message.release();
    }
    return hr;
  }
  // Logon and Logoff answer whether they succeeded.
  LONG success = 0;
  const HRESULT hr = member->dispId == DISPID_Logon
                         ? InvokeLogon(self, pDispParams->rgvarg, puArgErr, success)
                         : self.Logoff(&success);
  if (SUCCEEDED(hr) && pVarResult != nullptr) {
    pVarResult->vt = VT_I4;
    pVarResult->lVal = success;
  }
  return hr;
}

HRESULT CSecurity::GetClassInfo(ITypeInfo** ppTI) noexcept {
  if (ppTI == nullptr) return E_POINTER;
  return automation::SecurityClassCache().HandOut(0, ppTI);
}

}  // namespace tessarine
