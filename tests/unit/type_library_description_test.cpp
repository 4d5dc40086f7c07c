// The type library that the module's file carries, read back through the platform's own
// type-library service and compared item by item with the component's description of it:
// under Windows the compiled library, on POSIX the service's views over the description.
#include "automation/type_library_description.h"

#include <string>

#include "dispatch_fixture.h"

namespace tessarine::testing {
namespace {

// Loads the module's type library before each test, walks it through ITypeLib and ITypeInfo, and
// takes the expected values from automation::TypeLibraryDescription(). One test covers the
// library's own attributes, one goes through its types by index, and one pins literal DISPIDs and
// slots of the description itself. For an interface the walk checks the dispatch view first and
// then passes it to CompareCallTableView, which crosses over to the paired call-table view.
// Attribute and function descriptors are borrowed and go back through the matching Release call,
// while strings handed out are freed with SysFreeString.
constexpr WORD kPointerSize = sizeof(void*);
// {00020430-0000-0000-C000-000000000046}
constexpr GUID kStdOle2 = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Both strings are copied before the BSTRs, which the caller of GetDocumentation owns, are freed.
// MEMBERID_NIL as `id` asks for the type's own name and help. The status is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::u16string Doc(ITypeInfo* info, MEMBERID id, std::u16string* help = nullptr) {
  BSTR name = nullptr;
  BSTR doc = nullptr;
  EXPECT_EQ(info->GetDocumentation(id, &name, &doc, nullptr, nullptr), S_OK);
  std::u16string out = Text(name);
  if (help) *help = Text(doc);
  platform::automation().SysFreeString(name);
  platform::automation().SysFreeString(doc);
  return out;
}

class TypeLibraryDescription : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests use library_ without
    // checking it.
    ASSERT_EQ(platform::typeLibraries().LoadTypeLib(moduleFile(), library_.put()), S_OK);
  }
  void TearDown() override {
    // Dropped before the base fixture is torn down; left to the member's destructor, the reference
    // would outlive DispatchFixture::TearDown.
    library_.reset();
    DispatchFixture::TearDown();
  }

  // The call-table view of a dual interface, compared function by function.
  void CompareCallTableView(ITypeInfo* dispatchView, const platform::TypeRecord& type) {
    // Index -1 asks the dispatch view of a dual interface for a reference to its call-table view,
    // which GetRefTypeInfo then resolves.
    HREFTYPE ref = 0;
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    Ptr<ITypeInfo> view;
    ASSERT_EQ(dispatchView->GetRefTypeInfo(ref, view.put()), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(view->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, TKIND_INTERFACE);
    EXPECT_EQ(a->wTypeFlags, 0x1140);
    // Only the interface's own functions are counted here, so function j of the view is function j
    // of the description. The inherited ones belong to the base type, reached further down through
    // index 0.
    EXPECT_EQ(a->cFuncs, type.functions.size());
    EXPECT_EQ(a->cbSizeVft, type.callTableSlots * kPointerSize);
    EXPECT_TRUE(IsEqualGUID(a->guid, type.guid));
    view->ReleaseTypeAttr(a);

    for (UINT j = 0; j < type.functions.size(); ++j) {
      const platform::FunctionRecord& f = type.functions[j];
      SCOPED_TRACE(std::string(f.name, f.name + std::char_traits<OLECHAR>::length(f.name)));
      FUNCDESC* d = nullptr;
      ASSERT_EQ(view->GetFuncDesc(j, &d), S_OK);
      EXPECT_EQ(d->memid, f.memberId);
      EXPECT_EQ(d->funckind, FUNC_PUREVIRTUAL);
      EXPECT_EQ(d->invkind, INVOKE_FUNC);
      EXPECT_EQ(d->callconv, CC_STDCALL);
      EXPECT_EQ(d->cParams, static_cast<SHORT>(f.parameters.size()));
      EXPECT_EQ(d->cParamsOpt, 0);
      // The offset is in bytes: slot 7 lies at 56 with 8-byte pointers and at 28 with 4-byte ones.
      EXPECT_EQ(d->oVft, static_cast<SHORT>(f.slot * kPointerSize));
      // This view shows the call as it is made, so the return type is the HRESULT and whatever
      // else a method gives back has to be among its parameters.
      EXPECT_EQ(d->elemdescFunc.tdesc.vt, VT_HRESULT);
      EXPECT_EQ(d->wFuncFlags, 0);
      // The second bound keeps the loop inside the descriptor's array when the cParams check above
      // has failed, as EXPECT_EQ lets the test go on.
      for (UINT p = 0; p < f.parameters.size() && p < static_cast<UINT>(d->cParams); ++p) {
        const platform::ParameterRecord& expected = f.parameters[p];
        const ELEMDESC& e = d->lprgelemdescParam[p];
        if (expected.byPointer) {
          // lptdesc is meaningful only for a pointer type, so the test must stop here before
          // following it to the pointed-to type.
          ASSERT_EQ(e.tdesc.vt, VT_PTR);
          EXPECT_EQ(e.tdesc.lptdesc->vt, expected.type);
        } else {
          EXPECT_EQ(e.tdesc.vt, expected.type);
        }
        EXPECT_EQ(e.paramdesc.wParamFlags, expected.flags);
      }
      view->ReleaseFuncDesc(d);

      // Room for the member's name and seven parameters. GetNames fills no more than it is told,
      // so a longer function would fail the count check below.
      BSTR names[8] = {};
      UINT count = 0;
      ASSERT_EQ(view->GetNames(f.memberId, names, 8, &count), S_OK);
      // The member's name comes first and its parameters follow in order: two parameters give
      // three names.
      ASSERT_EQ(count, f.parameters.size() + 1);
      EXPECT_EQ(Text(names[0]), Text(f.name));
      for (UINT p = 0; p < f.parameters.size(); ++p)
        EXPECT_EQ(Text(names[p + 1]), Text(f.parameters[p].name));
      for (UINT n = 0; n < count; ++n) platform::automation().SysFreeString(names[n]);

      std::u16string help;
      EXPECT_EQ(Doc(view.get(), f.memberId, &help), Text(f.name));
      EXPECT_EQ(help, Text(f.helpString));
    }

    // IDispatch, from the imported standard library.
    ASSERT_EQ(view->GetRefTypeOfImplType(0, &ref), S_OK);
    Ptr<ITypeInfo> base;
    // Kept rather than asserted at once, because the expected result depends on kMachineRegistry.
    const HRESULT hr = view->GetRefTypeInfo(ref, base.put());
    if (kMachineRegistry) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(Doc(base.get(), MEMBERID_NIL), u"IDispatch");
      // Shows that the base comes from version 2.0 of the library identified by kStdOle2 and not
      // from the module's own library.
      Ptr<ITypeLib> imported;
      UINT index = 0;
      ASSERT_EQ(base->GetContainingTypeLib(imported.put(), &index), S_OK);
      TLIBATTR* la = nullptr;
      ASSERT_EQ(imported->GetLibAttr(&la), S_OK);
      EXPECT_TRUE(IsEqualGUID(la->guid, kStdOle2));
      EXPECT_EQ(la->wMajorVerNum, 2);
      EXPECT_EQ(la->wMinorVerNum, 0);
      imported->ReleaseTLibAttr(la);
    } else {
      // The POSIX form serves no standard library of its own: the reference stays unresolved.
      EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
    }
  }

  Ptr<ITypeLib> library_;
};

TEST_F(TypeLibraryDescription, LibraryAttributesAreTheDescriptions) {
  const platform::LibraryRecord& d = automation::TypeLibraryDescription();
  TLIBATTR* a = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&a), S_OK);
  EXPECT_TRUE(IsEqualGUID(a->guid, d.guid));
  EXPECT_EQ(a->lcid, d.locale);
  // The 64-bit DLL carries a library compiled for 64-bit Windows.
  EXPECT_EQ(a->syskind, kMachineRegistry && kPointerSize == 8 ? SYS_WIN64 : d.system);
  EXPECT_EQ(a->wMajorVerNum, d.majorVersion);
  EXPECT_EQ(a->wMinorVerNum, d.minorVersion);
  EXPECT_EQ(a->wLibFlags, d.flags | LIBFLAG_FHASDISKIMAGE) << "the loader adds that it came from a file";
  library_->ReleaseTLibAttr(a);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 stands for the library itself rather than one of its types.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(name), Text(d.name));
  EXPECT_EQ(Text(help), Text(d.helpString));
  platform::automation().SysFreeString(name);
  platform::automation().SysFreeString(help);
  EXPECT_EQ(library_->GetTypeInfoCount(), d.types.size()) << "IDispatch is not among them";
}

// Position matters as well as content, since the description refers from one type to another by
// typeIndex.
TEST_F(TypeLibraryDescription, TypesInIndexOrderAreTheDescriptions) {
  const platform::LibraryRecord& d = automation::TypeLibraryDescription();
  for (UINT i = 0; i < d.types.size(); ++i) {
    const platform::TypeRecord& type = d.types[i];
    SCOPED_TRACE(i);
    // TKIND_MAX is no real kind, so a call that leaves `kind` untouched cannot pass.
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, type.kind);
    Ptr<ITypeInfo> info;
    ASSERT_EQ(library_->GetTypeInfo(i, info.put()), S_OK);
    std::u16string help;
    EXPECT_EQ(Doc(info.get(), MEMBERID_NIL, &help), Text(type.name));
    EXPECT_EQ(help, Text(type.helpString));
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_TRUE(IsEqualGUID(a->guid, type.guid));
    EXPECT_EQ(a->typekind, type.kind);
    EXPECT_EQ(a->wMajorVerNum, type.majorVersion);
    EXPECT_EQ(a->wMinorVerNum, type.minorVersion);
    EXPECT_EQ(a->lcid, d.locale) << "a type's names are in the library's locale";
    // Both branches below need these values after the descriptor has gone back. The copy is
    // shallow, so only its plain numbers may be used.
    const TYPEATTR attributes = *a;
    info->ReleaseTypeAttr(a);

    if (type.kind == TKIND_COCLASS) {
      EXPECT_EQ(attributes.wTypeFlags, type.flags);
      ASSERT_EQ(attributes.cImplTypes, type.implemented.size());
      for (UINT n = 0; n < type.implemented.size(); ++n) {
        INT flags = 0;
        EXPECT_EQ(info->GetImplTypeFlags(n, &flags), S_OK);
        EXPECT_EQ(flags, type.implemented[n].flags);
        HREFTYPE ref = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(n, &ref), S_OK);
        Ptr<ITypeInfo> implemented;
        ASSERT_EQ(info->GetRefTypeInfo(ref, implemented.put()), S_OK);
        // The reference has to lead to the type at the described index; its name is what
        // identifies it here.
        EXPECT_EQ(Doc(implemented.get(), MEMBERID_NIL), Text(d.types[type.implemented[n].typeIndex].name));
      }
      continue;
    }
    // The dispatch view of a dual interface: IDispatch's seven members, then its own.
    EXPECT_EQ(attributes.wTypeFlags, 0x1040);
    // Only IUnknown's three and IDispatch's four methods count here, 56 bytes with 8-byte
    // pointers, however many functions the interface adds.
    EXPECT_EQ(attributes.cbSizeVft, 7 * kPointerSize);
    ASSERT_EQ(attributes.cFuncs, 7 + type.functions.size());
    for (UINT j = 0; j < type.functions.size(); ++j) {
      FUNCDESC* f = nullptr;
      // Own functions follow the seven inherited ones, so the five of Printers sit at indexes 7 to
      // 11.
      ASSERT_EQ(info->GetFuncDesc(7 + j, &f), S_OK);
      EXPECT_EQ(f->memid, type.functions[j].memberId);
      EXPECT_EQ(f->funckind, FUNC_DISPATCH);
      info->ReleaseFuncDesc(f);
    }
    Ptr<ITypeLib> containing;
    // A start value unlike the expected index, so that an index never written is noticed.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
    EXPECT_EQ(index, i);
    CompareCallTableView(info.get(), type);
  }
}

// Literal numbers are used because the other tests compare the library with the description and
// would still agree if both changed together. Slots start at 7, after IDispatch's 0 to 6, and run
// on without a gap even where the DISPIDs jump from 4 to 500.
TEST_F(TypeLibraryDescription, PrintersDispidsAndSlotsInOrder) {
  const platform::TypeRecord& printers =
      automation::TypeLibraryDescription().types[automation::kPrintersInterfaceIndex];
  std::vector<DISPID> ids;
  std::vector<USHORT> slots;
  for (const platform::FunctionRecord& f : printers.functions) {
    ids.push_back(f.memberId);
    slots.push_back(f.slot);
  }
  EXPECT_EQ(ids, (std::vector<DISPID>{1, 2, 3, 4, 500})) << "no member has DISPID 5";
  EXPECT_EQ(slots, (std::vector<USHORT>{7, 8, 9, 10, 11}));
  const platform::TypeRecord& security =
      automation::TypeLibraryDescription().types[automation::kSecurityInterfaceIndex];
  EXPECT_EQ(security.functions[2].memberId, 3);
  EXPECT_EQ(security.functions[2].slot, 9);
  EXPECT_EQ(Text(security.functions[2].helpString), u"method GetErrorString");
}

}  // namespace
}  // namespace tessarine::testing
