// The type library that the module carries, read back through the platform's own type-library
// service and compared item by item with the published description of the two classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "module_loader.h"

namespace tessarine::testing {
namespace {

constexpr GUID kStdOle = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int kSlot = sizeof(void*);

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Take(BSTR text) {
  std::wstring value = text ? std::wstring(text) : std::wstring();
  ::SysFreeString(text);
  return value;
}

struct Parameter {
  const wchar_t* name;
  VARTYPE type;  // VT_PTR: a pointer to `pointee`
  VARTYPE pointee;
  USHORT flags;
};
constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

struct Method {
  const wchar_t* name;
  MEMBERID dispid;
  const wchar_t* help;
  std::vector<Parameter> parameters;
};

struct Interface {
  const wchar_t* name;
  const IID* iid;
  const wchar_t* help;
  std::vector<Method> methods;
};

const Interface kPrinters = {
    L"IPrinters",
    &IID_IPrinters,
    L"IPrinters Interface",
    {
        {L"GetList",
         1,
         L"method GetList(): Retrieves a string with a seiries of printer names, each terminated by the LF "
         L"character. If flagDefaultPrinter is true, then the default printer is terminated a CR LF "
         L"combination.",
         {{L"flagDefaultPrinter", VT_I4, VT_EMPTY, kIn}, {L"pPrinterList", VT_PTR, VT_BSTR, kRetval}}},
        {L"SendHexEncodedDataToPrinter",
         2,
         L"method SendHexEncodedDataToPrinter(): Sends the specified string of hexadecimal encoded data to "
         L"the "
         L"specified printer.",
         {{L"prnName", VT_BSTR, VT_EMPTY, kIn},
          {L"data", VT_BSTR, VT_EMPTY, kIn},
          {L"pSuccess", VT_PTR, VT_I4, kRetval}}},
        {L"GetErrorString",
         3,
         L"method GetErrorString(): Returns a string indicating the reason for failure of the previous "
         L"function "
         L"call.",
         {{L"pErrorString", VT_PTR, VT_BSTR, kRetval}}},
        {L"ConvertTextStreamSourcedDataToHexEncodedData",
         4,
         L"method ConvertTextStreamSourcedDataToHexEncodedData(): Retrieves a string that contains the "
         L"results of "
         L"converting the unicode string to ANSI and then hex encoding it.",
         {{L"tssData", VT_BSTR, VT_EMPTY, kIn}, {L"pHeData", VT_PTR, VT_BSTR, kRetval}}},
        {L"SendTextStreamSourcedDataToPrinter",
         500,
         L"method SendTextStreamSourcedDataToPrinter(): Sends the specified string of TextStream sourced "
         L"data to "
         L"the specified printer. Use this function to pass in a string returned by the TextStream object of "
         L"the "
         L"FileSystemObject.",
         {{L"prnName", VT_BSTR, VT_EMPTY, kIn},
          {L"data", VT_BSTR, VT_EMPTY, kIn},
          {L"pSuccess", VT_PTR, VT_I4, kRetval}}},
    }};

const Interface kSecurity = {
    L"ISecurity",
    &IID_ISecurity,
    L"ISecurity Interface",
    {
        {L"Logon",
         1,
         L"method Logon(): Gives the running application a security level equivalent to the specified user.",
         {{L"userName", VT_BSTR, VT_EMPTY, kIn},
          {L"domain", VT_BSTR, VT_EMPTY, kIn},
          {L"password", VT_BSTR, VT_EMPTY, kIn},
          {L"pSuccess", VT_PTR, VT_I4, kRetval}}},
        {L"Logoff",
         2,
         L"method Logoff(): Reverts back to the previous security context.",
         {{L"pSuccess", VT_PTR, VT_I4, kRetval}}},
        {L"GetErrorString", 3, L"method GetErrorString", {{L"pErrorString", VT_PTR, VT_BSTR, kRetval}}},
    }};

struct TypeDescription {
  const wchar_t* name;
  TYPEKIND kind;  // of the view at this index: the dispatch view for a dual interface
  const GUID* guid;
  const wchar_t* help;
  WORD major, minor;
  WORD flags;
  const Interface* itf;  // the interface described, or the one a coclass implements
};
const TypeDescription kTypes[] = {
    {L"Printers", TKIND_COCLASS, &CLSID_Printers, L"Printers Class", 1, 0, TYPEFLAG_FCANCREATE, &kPrinters},
    {L"IPrinters", TKIND_DISPATCH, &IID_IPrinters, L"IPrinters Interface", 0, 0, 0x1040, &kPrinters},
    {L"Security", TKIND_COCLASS, &CLSID_Security, L"Security Class", 1, 0, TYPEFLAG_FCANCREATE, &kSecurity},
    {L"ISecurity", TKIND_DISPATCH, &IID_ISecurity, L"ISecurity Interface", 0, 0, 0x1040, &kSecurity},
};

class TypeLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::LoadTypeLib(Widen(ModulePath()).c_str(), &library_); }
  static void TearDownTestSuite() {
    if (library_) library_->Release();
    library_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(library_, nullptr) << "LoadTypeLib of the module failed"; }

  static ITypeLib* library_;
};
ITypeLib* TypeLibrary::library_ = nullptr;

TEST_F(TypeLibrary, DescribesTheLibrary) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Tessarine));
  EXPECT_EQ(attributes->lcid, 0x409u);
  EXPECT_EQ(attributes->syskind, kSlot == 4 ? SYS_WIN32 : SYS_WIN64);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);  // the loader adds the disk-image flag
  library_->ReleaseTLibAttr(attributes);

  BSTR name = nullptr, help = nullptr, file = nullptr;
  DWORD context = 7;
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, &context, &file), S_OK);
  EXPECT_EQ(Take(name), L"Tessarine");
  EXPECT_EQ(Take(help), L"Tessarine 1.0 Type Library");
  EXPECT_EQ(Take(file), L"");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(library_->GetTypeInfoCount(), 4u);
}

TEST_F(TypeLibrary, HoldsTheFourTypesInTheirOrder) {
  for (UINT index = 0; index < 4; ++index) {
    const TypeDescription& expected = kTypes[index];
    SCOPED_TRACE(index);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfo(index, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, expected.kind);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, *expected.guid));
    EXPECT_EQ(attributes->wMajorVerNum, expected.major);
    EXPECT_EQ(attributes->wMinorVerNum, expected.minor);
    EXPECT_EQ(attributes->wTypeFlags, expected.flags);
    EXPECT_EQ(attributes->cImplTypes, 1);
    info->ReleaseTypeAttr(attributes);

    BSTR name = nullptr, help = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), expected.name);
    EXPECT_EQ(Take(help), expected.help);

    if (expected.kind == TKIND_COCLASS) {
      INT implFlags = 0;
      EXPECT_EQ(info->GetImplTypeFlags(0, &implFlags), S_OK);
      EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
      HREFTYPE ref = 0;
      ITypeInfo* implemented = nullptr;
      ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
      ASSERT_EQ(info->GetRefTypeInfo(ref, &implemented), S_OK);
      BSTR implName = nullptr;
      implemented->GetDocumentation(MEMBERID_NIL, &implName, nullptr, nullptr, nullptr);
      EXPECT_EQ(Take(implName), expected.itf->name);
      implemented->Release();
    }
    info->Release();
  }
}

class CallTable : public TypeLibrary, public ::testing::WithParamInterface<const Interface*> {};

TEST_P(CallTable, DescribesEveryMethodAtItsSlot) {
  const Interface& expected = *GetParam();
  ITypeInfo* dispatchView = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(*expected.iid, &dispatchView), S_OK);
  HREFTYPE ref = 0;
  ITypeInfo* view = nullptr;
  ASSERT_EQ(dispatchView->GetRefTypeOfImplType(-1, &ref), S_OK);
  ASSERT_EQ(dispatchView->GetRefTypeInfo(ref, &view), S_OK);
  dispatchView->Release();

  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(view->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attributes->cFuncs, expected.methods.size());
  EXPECT_EQ(attributes->cbSizeVft, (7 + expected.methods.size()) * kSlot);
  EXPECT_EQ(attributes->wMajorVerNum, 0);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  view->ReleaseTypeAttr(attributes);

  // It derives from IDispatch, which stays in the imported standard library.
  ITypeInfo* base = nullptr;
  ASSERT_EQ(view->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(view->GetRefTypeInfo(ref, &base), S_OK);
  ITypeLib* container = nullptr;
  UINT index = 0;
  ASSERT_EQ(base->GetContainingTypeLib(&container, &index), S_OK);
  TLIBATTR* libAttributes = nullptr;
  container->GetLibAttr(&libAttributes);
  EXPECT_TRUE(IsEqualGUID(libAttributes->guid, kStdOle));
  container->ReleaseTLibAttr(libAttributes);
  container->Release();
  BSTR baseName = nullptr;
  base->GetDocumentation(MEMBERID_NIL, &baseName, nullptr, nullptr, nullptr);
  EXPECT_EQ(Take(baseName), L"IDispatch");
  base->Release();

  for (UINT i = 0; i < expected.methods.size(); ++i) {
    const Method& method = expected.methods[i];
    SCOPED_TRACE(std::string(method.name, method.name + wcslen(method.name)));
    FUNCDESC* function = nullptr;
    ASSERT_EQ(view->GetFuncDesc(i, &function), S_OK);
    EXPECT_EQ(function->memid, method.dispid);
    EXPECT_EQ(function->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(function->invkind, INVOKE_FUNC);
    EXPECT_EQ(function->callconv, CC_STDCALL);
    EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
    EXPECT_EQ(function->cParamsOpt, 0);
    EXPECT_EQ(function->wFuncFlags, 0);
    EXPECT_EQ(function->oVft, (7 + static_cast<int>(i)) * kSlot);
    ASSERT_EQ(function->cParams, static_cast<SHORT>(method.parameters.size()));
    for (size_t p = 0; p < method.parameters.size(); ++p) {
      const Parameter& parameter = method.parameters[p];
      const ELEMDESC& element = function->lprgelemdescParam[p];
      EXPECT_EQ(element.tdesc.vt, parameter.type);
      if (parameter.type == VT_PTR) {
        EXPECT_EQ(element.tdesc.lptdesc->vt, parameter.pointee);
      }
      EXPECT_EQ(element.paramdesc.wParamFlags, parameter.flags);
    }
    std::vector<BSTR> names(method.parameters.size() + 1);
    UINT count = 0;
    ASSERT_EQ(view->GetNames(method.dispid, names.data(), static_cast<UINT>(names.size()), &count), S_OK);
    ASSERT_EQ(count, names.size());
    EXPECT_EQ(Take(names[0]), method.name);
    for (size_t p = 0; p < method.parameters.size(); ++p)
      EXPECT_EQ(Take(names[p + 1]), method.parameters[p].name);

    BSTR help = nullptr;
    ASSERT_EQ(view->GetDocumentation(method.dispid, nullptr, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(help), method.help);
    view->ReleaseFuncDesc(function);
  }
  view->Release();
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, CallTable, ::testing::Values(&kPrinters, &kSecurity),
                         [](const auto& info) {
                           return info.param == &kPrinters ? "IPrinters" : "ISecurity";
                         });

}  // namespace
}  // namespace tessarine::testing
