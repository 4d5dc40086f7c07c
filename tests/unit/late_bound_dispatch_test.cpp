// Both classes called by name, as a page script calls them: the same table of calls runs over
// the POSIX forms and, under Wine, over the system's own type-information service.
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/type_info_cache.h"
#include "dispatch_fixture.h"
#include "double/module_image_double.h"
#include "double/recording_forms.h"
#include "double/value_object.h"

namespace tessarine::testing {
namespace {

// The flags are bits, and a caller whose syntax cannot tell a method call from a property read
// sets both. GetList accepts the two together but refuses the property bit alone.
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// One argument as a script may send it.
struct Arg {
  // The by-reference kinds need storage outside the argument block, which Referents gives. Null,
  // Empty, Missing and Nothing are four different kinds of absence, and the calls below answer
  // them differently: GetList takes Empty as 0, refuses Null and Missing as a type mismatch, and
  // refuses Nothing as a bad variant type.
  enum Kind {
    I4,
    Bool,
    Str,
    R8,
    ByRefI4,
    ByRefVariantStr,
    Null,
    Empty,
    ByRefBstr,
    Missing,
    Cy,
    Date,
    Counted,
    Nothing,
    Object,
    ByRefVariantR8
  } kind;
  // One field serves longs, booleans, currency and dates: a double holds a 32-bit integer exactly,
  // so Pack can cast it back without loss.
  double number = 0;
  const char16_t* text = nullptr;
  // Read for Counted alone, whose text may hold a zero character; the other text kinds end at the
  // first zero.
  UINT length = 0;
};
// The cast is needed: inside braces the language refuses an implicit conversion from a variable
// integer to double.
Arg I4(LONG v) { return {Arg::I4, static_cast<double>(v)}; }
Arg Boolean(bool v) { return {Arg::Bool, v ? 1.0 : 0.0}; }
Arg Str(const char16_t* t) { return {Arg::Str, 0, t}; }
Arg R8(double v) { return {Arg::R8, v}; }
Arg RefI4(LONG v) { return {Arg::ByRefI4, static_cast<double>(v)}; }
Arg RefVariant(const char16_t* t) { return {Arg::ByRefVariantStr, 0, t}; }
Arg RefBstr(const char16_t* t) { return {Arg::ByRefBstr, 0, t}; }
Arg NullArg() { return {Arg::Null}; }
Arg EmptyArg() { return {Arg::Empty}; }
// What a script passes for an argument it leaves out: `p.GetList( )`.
Arg MissingArg() { return {Arg::Missing}; }
Arg Currency(double v) { return {Arg::Cy, v}; }
Arg DateArg(double v) { return {Arg::Date, v}; }
Arg Counted(const char16_t* t, UINT length) { return {Arg::Counted, 0, t, length}; }
Arg NothingArg() { return {Arg::Nothing}; }
// An object whose value property is the text: a dictionary item, a text stream's line.
Arg ObjectWithText(const char16_t* t) { return {Arg::Object, 0, t}; }
Arg RefVariantR8(double v) { return {Arg::ByRefVariantR8, v}; }

// The storage that by-reference arguments point into.
struct Referents {
  LONG longs[8] = {};
  VARIANT variants[8];
  BSTR strings[8] = {};
  int used = 0;
  Referents() {
    for (VARIANT& v : variants) platform::automation().VariantInit(&v);
  }
  ~Referents() {
    // Clears what the variants hold now, not what Pack put there: a call may have turned a
    // variable into a string, and that string is freed here. Slots that were not used are VT_EMPTY
    // or null.
    for (VARIANT& v : variants) platform::automation().VariantClear(&v);
    for (BSTR s : strings) platform::automation().SysFreeString(s);
  }
};

// Packs the arguments, given in source order, into a parameter block (last first).
void Pack(const std::vector<Arg>& args, Args& storage, Referents& refs) {
  // Walks backwards because an argument block holds the last argument first: for a printer name
  // and data, the data lands at position 0 and the name at 1. The argErr values in the tables
  // count the same way.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    VARIANT& v = storage.Add();
    const int slot = refs.used++;
    switch (it->kind) {
      case Arg::I4:
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(it->number);
        break;
      case Arg::Bool:
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1, all bits set, which is why the tables expect true to arrive as -1
        // and to become the text -1.
        v.boolVal = it->number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case Arg::Str:
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(it->text);
        break;
      case Arg::R8:
        v.vt = VT_R8;
        v.dblVal = it->number;
        break;
      case Arg::Null:
        v.vt = VT_NULL;
        break;
      case Arg::Empty:
        break;
      case Arg::ByRefI4:
        refs.longs[slot] = static_cast<LONG>(it->number);
        v.vt = VT_BYREF | VT_I4;
        v.plVal = &refs.longs[slot];
        break;
      case Arg::ByRefVariantStr:
        refs.variants[slot].vt = VT_BSTR;
        refs.variants[slot].bstrVal = Bstr(it->text);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &refs.variants[slot];
        break;
      case Arg::ByRefBstr:
        refs.strings[slot] = Bstr(it->text);
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = &refs.strings[slot];
        break;
      case Arg::Missing:
        // An omitted argument travels as an error value with this code, so the block still counts
        // it: the call then fails on the type, not on the number of arguments.
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        break;
      case Arg::Cy:
        v.vt = VT_CY;
        // Currency is a 64-bit count of ten-thousandths: 1.5 is stored as 15000.
        v.cyVal.int64 = static_cast<LONGLONG>(it->number * 10000);
        break;
      case Arg::Date:
        v.vt = VT_DATE;
        v.date = it->number;
        break;
      case Arg::Counted: {
        // Copied one character at a time, which works whether or not WCHAR is the same type as
        // char16_t; the explicit length then carries a zero character into the string.
        std::vector<WCHAR> wide(it->text, it->text + it->length);
        v.vt = VT_BSTR;
        v.bstrVal = platform::automation().SysAllocStringLen(wide.data(), it->length);
        break;
      }
      case Arg::Nothing:
        v.vt = VT_DISPATCH;
        v.pdispVal = nullptr;
        break;
      case Arg::Object:
        v.vt = VT_DISPATCH;
        v.pdispVal = ValueObject::WithText(it->text);
        break;
      case Arg::ByRefVariantR8:
        refs.variants[slot].vt = VT_R8;
        refs.variants[slot].dblVal = it->number;
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &refs.variants[slot];
        break;
    }
  }
}

// Has to stand above the Text that builds a Direct: at this point the name can only mean the
// function that reads a BSTR.
std::u16string Text16(BSTR text) { return Text(text); }

// What the call through the call table gives, to compare a late-bound result with.
using Direct = std::function<void(IDispatch*, VARIANT*)>;

// The expected list is fetched from the same object through its interface, so the rows compare the
// two ways of calling and need not know which printers exist. The flag is the value the conversion
// should reach: 2.5 has to give the same list as 2.
Direct GetListWith(LONG flag) {
  return [flag](IDispatch* object, VARIANT* out) {
    Ptr<IPrinters> printers;
    ASSERT_EQ(object->QueryInterface(IID_IPrinters, printers.putVoid()), S_OK);
    // The type is set before the call so that the string, once stored, belongs to a VARIANT that
    // its owner clears.
    out->vt = VT_BSTR;
    ASSERT_EQ(printers->GetList(flag, &out->bstrVal), S_OK);
  };
}
Direct PrintersErrorString() {
  return [](IDispatch* object, VARIANT* out) {
    Ptr<IPrinters> printers;
    ASSERT_EQ(object->QueryInterface(IID_IPrinters, printers.putVoid()), S_OK);
    out->vt = VT_BSTR;
    ASSERT_EQ(printers->GetErrorString(&out->bstrVal), S_OK);
  };
}
Direct Long(LONG value) {
  return [value](IDispatch*, VARIANT* out) {
    out->vt = VT_I4;
    out->lVal = value;
  };
}
Direct Text(const char16_t* text) {
  return [text](IDispatch*, VARIANT* out) {
    out->vt = VT_BSTR;
    out->bstrVal = Bstr(text);
  };
}

// One row of a call table: how the member is called, and what status, argErr and result must come
// back. args is in source order, while argErr and named follow the block's order, last argument
// first. The fields with defaults stand last so that a row can leave them out.
struct LateBoundCall {
  const char* what;
  DISPID dispId;
  WORD flags;
  std::vector<Arg> args;
  HRESULT status;
  std::optional<UINT> argErr;  // expected puArgErr; unset: left as it was
  Direct result;               // expected result variant; null: stays VT_EMPTY
  std::vector<DISPID> named = {};
  // Where Wine's type-information service is known to answer otherwise than Windows (whose
  // documented answer the other fields hold, and the POSIX form gives).
  std::optional<HRESULT> statusUnderWine = {};
  bool wineLeavesArgErr = false;
};

// The Windows forms run here under Wine, with Wine's oleaut32.
constexpr bool kUnderWine = kMachineRegistry;

// The type is checked first, and with ASSERT, because the union may be read only by the member
// that the type names. Types other than string and long are compared by type alone, which is
// enough for the VT_EMPTY expected of rows without a result.
void ExpectSameVariant(const VARIANT& actual, const VARIANT& expected, const char* what) {
  ASSERT_EQ(actual.vt, expected.vt) << what;
  if (expected.vt == VT_BSTR) {
    EXPECT_EQ(Text16(actual.bstrVal), Text16(expected.bstrVal)) << what;
  } else if (expected.vt == VT_I4) {
    EXPECT_EQ(actual.lVal, expected.lVal) << what;
  }
}

// Runs the rows in order on one object, so what a call leaves in the object, such as a saved error
// code or a logon, is there for the next row.
void RunCalls(IDispatch* object, const std::vector<LateBoundCall>& calls) {
  for (const LateBoundCall& c : calls) {
    SCOPED_TRACE(c.what);
    Args storage;
    Referents refs;
    Pack(c.args, storage, refs);
    std::vector<DISPID> named = c.named;
    DISPPARAMS params = {storage.values().empty() ? nullptr : storage.values().data(),
                         named.empty() ? nullptr : named.data(), static_cast<UINT>(storage.values().size()),
                         static_cast<UINT>(named.size())};
    platform::UniqueVariant result;
    // A value no argument position has, so that an untouched argErr can be told from position 0.
    UINT argErr = 0xDEAD;
    EXCEPINFO exception{};
    const HRESULT status = kUnderWine ? c.statusUnderWine.value_or(c.status) : c.status;
    // The whole test before the question mark is the condition: 0xDEAD is expected if Wine is
    // known to leave argErr alone or the row names no position. For GetList with null that means
    // 0xDEAD under Wine and 0 elsewhere.
    const UINT expectedArgErr = (kUnderWine && c.wineLeavesArgErr) || !c.argErr ? 0xDEAD : *c.argErr;
    EXPECT_EQ(object->Invoke(c.dispId, IID_NULL, 0, c.flags, &params, result.get(), &exception, &argErr),
              status);
    EXPECT_EQ(argErr, expectedArgErr);
    platform::UniqueVariant expected;
    // Fetched after the late-bound call, so that an error text compared here comes from the state
    // in which that call left the object.
    if (c.result) c.result(object, expected.get());
    ExpectSameVariant(*result.get(), *expected.get(), c.what);
    // The caller owns the strings a callee may put into EXCEPINFO; the structure was zeroed, so
    // the ones not filled in are null.
    platform::automation().SysFreeString(exception.bstrSource);
    platform::automation().SysFreeString(exception.bstrDescription);
    platform::automation().SysFreeString(exception.bstrHelpFile);
  }
}

// Built on the first use and shared afterwards. The rows hold numbers and literals, not automation
// values, which Pack makes anew when a row runs.
const std::vector<LateBoundCall>& PrintersCalls() {
  // Halves round to even, so 0.5 gives 0 while 1.5 and 2.5 both give 2. A long ends at 2147483647,
  // so the text 2147483648 overflows by one. For the Convert rows the value becomes text first and
  // then hexadecimal: 12 gives the characters 31 32, true becomes -1 and so 2D 31. The euro sign
  // gives 80, its byte in the Windows-1252 code page, and not AC, the low byte of its UTF-16 code.
  // A wrong first argument of two is reported as position 1, a wrong second one as position 0.
  static const std::vector<LateBoundCall> calls = {
      {"GetList with a long", DISPID_GetList, kMethod, {I4(1)}, S_OK, {}, GetListWith(1)},
      {"GetList with 0", DISPID_GetList, kMethod, {I4(0)}, S_OK, {}, GetListWith(0)},
      {"GetList with true", DISPID_GetList, kMethod, {Boolean(true)}, S_OK, {}, GetListWith(-1)},
      {"GetList with false", DISPID_GetList, kMethod, {Boolean(false)}, S_OK, {}, GetListWith(0)},
      {"GetList with the string 1", DISPID_GetList, kMethod, {Str(u"1")}, S_OK, {}, GetListWith(1)},
      {"GetList with the string 0", DISPID_GetList, kMethod, {Str(u"0")}, S_OK, {}, GetListWith(0)},
      {"GetList with 2.5 (rounds to even: 2)", DISPID_GetList, kMethod, {R8(2.5)}, S_OK, {}, GetListWith(2)},
      {"GetList with 0.5 (rounds to even: 0)", DISPID_GetList, kMethod, {R8(0.5)}, S_OK, {}, GetListWith(0)},
      {"GetList with 0.6", DISPID_GetList, kMethod, {R8(0.6)}, S_OK, {}, GetListWith(1)},
      {"GetList with empty", DISPID_GetList, kMethod, {EmptyArg()}, S_OK, {}, GetListWith(0)},
      {"GetList with a long by reference", DISPID_GetList, kMethod, {RefI4(1)}, S_OK, {}, GetListWith(1)},
      {"GetList with a variant by reference",
       DISPID_GetList,
       kMethod,
       {RefVariant(u"1")},
       S_OK,
       {},
       GetListWith(1)},
      {"GetList as method or property get", DISPID_GetList, kMethodOrGet, {I4(1)}, S_OK, {}, GetListWith(1)},
      {"GetList with its argument named", DISPID_GetList, kMethod, {I4(1)}, S_OK, {}, GetListWith(1), {0}},
      {"GetList with a text that is no number",
       DISPID_GetList,
       kMethod,
       {Str(u"yes")},
       DISP_E_TYPEMISMATCH,
       0u,
       nullptr,
       {},
       {},
       /*wineLeavesArgErr=*/true},
      {"GetList with null",
       DISPID_GetList,
       kMethod,
       {NullArg()},
       DISP_E_TYPEMISMATCH,
       0u,
       nullptr,
       {},
       {},
       true},
      // A missing argument is a wrong count, as the Windows type-library service counts it.
      {"GetList without its argument", DISPID_GetList, kMethod, {}, DISP_E_BADPARAMCOUNT, {}, nullptr},
      {"GetList with two arguments",
       DISPID_GetList,
       kMethod,
       {I4(1), I4(1)},
       DISP_E_BADPARAMCOUNT,
       {},
       nullptr},
      {"GetList as a property get only", DISPID_GetList, kGet, {I4(1)}, DISP_E_MEMBERNOTFOUND, {}, nullptr},
      {"no member has DISPID 5", 5, kMethod, {}, DISP_E_MEMBERNOTFOUND, {}, nullptr},
      {"GetErrorString", DISPID_GetErrorString, kMethod, {}, S_OK, {}, PrintersErrorString()},
      {"ConvertTextStreamSourcedDataToHexEncodedData",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {Str(u"AB\u20AC")},
       S_OK,
       {},
       Text(u"414280")},
      {"Convert with a number becomes its text",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {I4(12)},
       S_OK,
       {},
       Text(u"3132")},
      {"SendTextStreamSourcedDataToPrinter",
       DISPID_SendTextStreamSourcedDataToPrinter,
       kMethod,
       {Str(u"Alpha"), Str(u"data")},
       S_OK,
       {},
       Long(1)},
      {"SendHexEncodedDataToPrinter",
       DISPID_SendHexEncodedDataToPrinter,
       kMethod,
       {Str(u"Alpha"), Str(u"4142")},
       S_OK,
       {},
       Long(1)},
      {"SendHex with the second argument wrong",
       DISPID_SendHexEncodedDataToPrinter,
       kMethod,
       {Str(u"Alpha"), NullArg()},
       DISP_E_TYPEMISMATCH,
       0u,
       nullptr,
       {},
       {},
       true},
      {"GetList with the string ' 1 '", DISPID_GetList, kMethod, {Str(u" 1 ")}, S_OK, {}, GetListWith(1)},
      {"GetList with the string 1e0", DISPID_GetList, kMethod, {Str(u"1e0")}, S_OK, {}, GetListWith(1)},
      {"GetList with the string &H1", DISPID_GetList, kMethod, {Str(u"&H1")}, S_OK, {}, GetListWith(1)},
      {"GetList with 1.5 (rounds to even: 2)", DISPID_GetList, kMethod, {R8(1.5)}, S_OK, {}, GetListWith(2)},
      {"GetList with currency 0.5", DISPID_GetList, kMethod, {Currency(0.5)}, S_OK, {}, GetListWith(0)},
      {"GetList with a date", DISPID_GetList, kMethod, {DateArg(1.5)}, S_OK, {}, GetListWith(2)},
      // The conversion's own error: a script shows "Overflow", not "Type mismatch".
      {"GetList with a number too large",
       DISPID_GetList,
       kMethod,
       {R8(1e10)},
       DISP_E_OVERFLOW,
       0u,
       nullptr,
       {},
       {},
       true},
      {"GetList with a text too large",
       DISPID_GetList,
       kMethod,
       {Str(u"2147483648")},
       DISP_E_OVERFLOW,
       0u,
       nullptr,
       {},
       {},
       true},
      {"GetList with its argument left out",
       DISPID_GetList,
       kMethod,
       {MissingArg()},
       DISP_E_TYPEMISMATCH,
       0u,
       nullptr,
       {},
       {},
       true},
      {"GetList with Nothing",
       DISPID_GetList,
       kMethod,
       {NothingArg()},
       DISP_E_BADVARTYPE,
       0u,
       nullptr,
       {},
       {},
       true},
      {"Convert with Nothing",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {NothingArg()},
       DISP_E_BADVARTYPE,
       0u,
       nullptr,
       {},
       {},
       true},
      {"GetList with an object whose value is 1",
       DISPID_GetList,
       kMethod,
       {ObjectWithText(u"1")},
       S_OK,
       {},
       GetListWith(1)},
      {"GetList with a number by reference",
       DISPID_GetList,
       kMethod,
       {RefVariantR8(2.5)},
       S_OK,
       {},
       GetListWith(2)},
      {"GetList naming a parameter it has not",
       DISPID_GetList,
       kMethod,
       {I4(1)},
       DISP_E_PARAMNOTFOUND,
       0u,
       nullptr,
       {1},
       /*statusUnderWine=*/DISP_E_BADPARAMCOUNT,
       true},
      {"Convert with true",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {Boolean(true)},
       S_OK,
       {},
       Text(u"2D31")},
      {"Convert with 0.5",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {R8(0.5)},
       S_OK,
       {},
       Text(u"302E35")},
      {"Convert with empty",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {EmptyArg()},
       S_OK,
       {},
       Text(u"")},
      {"Convert with currency",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {Currency(1.5)},
       S_OK,
       {},
       Text(u"312E35")},
      {"Convert with an embedded zero",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {Counted(u"a\0b", 3)},
       S_OK,
       {},
       Text(u"610062")},
      {"Convert with an object whose value is text",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {ObjectWithText(u"AB")},
       S_OK,
       {},
       Text(u"4142")},
      {"Convert with a number by reference",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {RefVariantR8(2.5)},
       S_OK,
       {},
       Text(u"322E35")},
      {"Convert with a string by reference",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {RefBstr(u"AB")},
       S_OK,
       {},
       Text(u"4142")},
      {"Convert with its argument left out",
       DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
       kMethod,
       {MissingArg()},
       DISP_E_TYPEMISMATCH,
       0u,
       nullptr,
       {},
       {},
       true},
      {"SendHex with the first argument wrong",
       DISPID_SendHexEncodedDataToPrinter,
       kMethod,
       {NullArg(), Str(u"41")},
       DISP_E_TYPEMISMATCH,
       1u,
       nullptr,
       {},
       {},
       true},
  };
  return calls;
}

// The object has one type information, and the one at `index` describes the interface `iid`.
void ExpectOneTypeInformationOf(IDispatch* object, UINT index, REFIID iid) {
  Ptr<ITypeInfo> info;
  ASSERT_EQ(object->GetTypeInfo(index, 0, info.put()), S_OK);
  TYPEATTR* attributes = nullptr;
  // The attributes belong to the type information and have to be handed back to the same object,
  // so the identifier is compared before ReleaseTypeAttr.
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, iid));
  info->ReleaseTypeAttr(attributes);
  UINT count = 0;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

class LateBoundDispatch : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    // The skip returns from SetUp before Register runs, and gtest then leaves out the test body,
    // so no library is registered where that is not wanted.
    if (!MayRegister()) GTEST_SKIP() << "registers type libraries: runs in a Wine prefix of its own";
    Register();
  }
};

TEST_F(LateBoundDispatch, PrintersCallsByDispidConvertAndCheckTheirArguments) {
  RunCalls(Printers(), PrintersCalls());
}

// A script passes its variables by reference; a Printers call converts what they hold for the
// member without changing them, and a call that asks for no result still runs the member and
// leaves nothing behind.
TEST_F(LateBoundDispatch, PrintersCallsLeaveTheCallersVariablesAsTheyWere) {
  VARIANT number;
  platform::automation().VariantInit(&number);
  number.vt = VT_R8;
  number.dblVal = 2.5;
  BSTR text = Bstr(u"AB");
  VARIANT arg;
  platform::automation().VariantInit(&arg);
  // A reference to a VARIANT, the form in which script variables arrive. The reference owns
  // nothing, so arg can be overwritten below without being cleared.
  arg.vt = VT_BYREF | VT_VARIANT;
  arg.pvarVal = &number;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  platform::UniqueVariant result;
  EXPECT_EQ(Printers()->Invoke(DISPID_ConvertTextStreamSourcedDataToHexEncodedData, IID_NULL, 0, kMethod,
                               &params, result.get(), nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result->vt, VT_BSTR);
  EXPECT_EQ(Text16(result->bstrVal), u"322E35");
  // Contrast with Security, which writes the converted text back into the caller's variable: here
  // both the reference and the 2.5 it points to must be as before.
  EXPECT_EQ(arg.vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(arg.pvarVal, &number);
  EXPECT_EQ(number.vt, VT_R8);
  EXPECT_EQ(number.dblVal, 2.5);

  arg.vt = VT_BYREF | VT_BSTR;
  arg.pbstrVal = &text;
  // params still points at arg, so this call sees the new reference. The result pointer is null,
  // so the callee has to dispose of the converted string itself.
  EXPECT_EQ(Printers()->Invoke(DISPID_ConvertTextStreamSourcedDataToHexEncodedData, IID_NULL, 0, kMethod,
                               &params, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(arg.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(Text16(text), u"AB");
  platform::automation().SysFreeString(text);
}

TEST_F(LateBoundDispatch, PrintersCallsWorkForEveryCallerLocale) {
  for (LCID lcid : {0x0u, 0x409u, 0x407u}) {
    SCOPED_TRACE(lcid);
    // A fresh module, so that the first load is made with this locale.
    module::Terminate();
    module::Start();
    IDispatch* printers = Printers();
    LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("GetList"))};
    DISPID id = 0;
    EXPECT_EQ(printers->GetIDsOfNames(IID_NULL, name, 1, lcid, &id), S_OK);
    EXPECT_EQ(id, DISPID_GetList);
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 1;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    platform::UniqueVariant result;
    EXPECT_EQ(
        printers->Invoke(DISPID_GetList, IID_NULL, lcid, kMethod, &params, result.get(), nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result->vt, VT_BSTR);
    Ptr<ITypeInfo> info;
    EXPECT_EQ(printers->GetTypeInfo(0, lcid, info.put()), S_OK);
  }
}

// ids is both the expected outcome and the size of the output array, so a row must list one value
// for each name; a shorter list would let GetIDsOfNames write past the end.
struct NamesCase {
  const char* what;
  std::vector<const char16_t*> names;
  HRESULT status;
  std::vector<DISPID> ids;
};

void RunNames(IDispatch* object, const std::vector<NamesCase>& cases) {
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BSTR> owned;
    for (const char16_t* n : c.names) owned.push_back(Bstr(n));
    // The filler shows which entries the call left alone: Security leaves an unknown name's entry
    // at 0x7777 where Printers writes -1, the id for an unknown name.
    std::vector<DISPID> ids(c.ids.size(), 0x7777);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, owned.data(), static_cast<UINT>(owned.size()), 0, ids.data()),
              c.status);
    EXPECT_EQ(ids, c.ids);
    for (BSTR b : owned) platform::automation().SysFreeString(b);
  }
}

// The first name is looked up as a member, whatever its letter case, and the names after it as
// that member's parameters, whose ids are their positions: for SendHexEncodedDataToPrinter,
// prnName is 0 and data is 1, in whatever order they are asked for. An unknown name makes the
// whole call fail, but the entries of the names that were found are still filled in, as the last
// row shows with 1 and -1.
TEST_F(LateBoundDispatch, PrintersNamesResolveByTheMapThenByTheTypeInformation) {
  RunNames(
      Printers(),
      {
          {"as spelt", {u"GetList"}, S_OK, {1}},
          {"other letter case", {u"getlist"}, S_OK, {1}},
          {"capitals", {u"GETERRORSTRING"}, S_OK, {3}},
          {"DISPID 500", {u"SendTextStreamSourcedDataToPrinter"}, S_OK, {500}},
          {"with its parameter", {u"GetList", u"flagDefaultPrinter"}, S_OK, {1, 0}},
          {"parameters in any order", {u"SendHexEncodedDataToPrinter", u"data", u"prnName"}, S_OK, {2, 1, 0}},
          {"parameter in other case", {u"getlist", u"FLAGDEFAULTPRINTER"}, S_OK, {1, 0}},
          {"unknown member", {u"Print"}, DISP_E_UNKNOWNNAME, {-1}},
          {"the start of a member's name", {u"Get"}, DISP_E_UNKNOWNNAME, {-1}},
          {"unknown parameter", {u"GetList", u"bogus"}, DISP_E_UNKNOWNNAME, {1, -1}},
      });
}

TEST_F(LateBoundDispatch, TypeAndClassInformationOfBothClasses) {
  {
    SCOPED_TRACE("every index gives IPrinters");
    // Printers ignores the index, so 5 works like 0; Security accepts 0 but refuses 1 with
    // DISP_E_BADINDEX, which NamesByItsOwnTable checks.
    ExpectOneTypeInformationOf(Printers(), 5, IID_IPrinters);
  }

  struct ClassCase {
    IDispatch* object;
    const CLSID* clsid;
  };
  for (const ClassCase& c :
       {ClassCase{Printers(), &CLSID_Printers}, ClassCase{Security(), &CLSID_Security}}) {
    Ptr<IProvideClassInfo> provider;
    ASSERT_EQ(c.object->QueryInterface(IID_IProvideClassInfo, provider.putVoid()), S_OK);
    Ptr<ITypeInfo> classInfo;
    ASSERT_EQ(provider->GetClassInfo(classInfo.put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(classInfo->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, *c.clsid));
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    classInfo->ReleaseTypeAttr(attributes);
    EXPECT_EQ(provider->GetClassInfo(nullptr), E_POINTER);
  }
  EXPECT_EQ(Printers()->GetTypeInfo(0, 0, nullptr), E_POINTER);
  EXPECT_EQ(Printers()->GetTypeInfoCount(nullptr), E_POINTER);
}

TEST_F(LateBoundDispatch, FirstCallsFromManyThreadsShareOneLoad) {
  // The restart empties the caches that earlier calls filled, so the threads below meet a load
  // that has not been made.
  module::Terminate();
  module::Start();
  IDispatch* printers = Printers();
  constexpr int kThreads = 8;
  HRESULT status[kThreads];
  DISPID ids[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads start; the arrays are
    // captured by reference, and a thread writes its own element of them, so they need no lock.
    threads.emplace_back([&, t] {
      LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("GetErrorString"))};
      status[t] = printers->GetIDsOfNames(IID_NULL, name, 1, 0, &ids[t]);
    });
  }
  // The results may be read only after the join, which also keeps the arrays alive for as long as
  // a thread can write to them.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(status[t], S_OK);
    EXPECT_EQ(ids[t], DISPID_GetErrorString);
  }
  EXPECT_NE(automation::PrintersInterfaceCache().typeInfo(), nullptr);
  EXPECT_TRUE(automation::PrintersInterfaceCache().hasNameMap());
}

// Every cache's first load, asked for by threads released together on a freshly started module,
// round after round: each thread gets the one type information the cache keeps, and names
// resolve on all of them. Each thread has a Printers object of its own, made on it (the class
// lives in its creator's apartment); the Security object is shared (it is neutral). Run under
// ThreadSanitizer by the linux-tsan preset.
TEST_F(LateBoundDispatch, FirstLoadsOfEveryCacheFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  // kUses is the number of uses and sizes the arrays. The first two uses yield no pointer; the
  // last three do, each from a cache of its own, and kept below lists the caches in this same
  // order.
  enum Use { kName, kCall, kInterface, kPrintersClass, kSecurityClass, kUses };
  for (int round = 0; round < kRounds; ++round) {
    module::Terminate();
    module::Start();
    Ptr<IClassFactory> printersClass, securityClass;
    ASSERT_EQ(module::GetClassObject(CLSID_Printers, IID_IClassFactory, printersClass.putVoid()), S_OK);
    ASSERT_EQ(module::GetClassObject(CLSID_Security, IID_IClassFactory, securityClass.putVoid()), S_OK);
    Ptr<IDispatch> security;
    ASSERT_EQ(securityClass->CreateInstance(nullptr, IID_IDispatch, security.putVoid()), S_OK);

    // Not initialised here: a thread first fills its own row with E_UNEXPECTED, so one that could
    // not make its object leaves a row that fails the checks below.
    HRESULT status[kThreads][kUses];
    ITypeInfo* seen[kThreads][kUses] = {};
    DISPID ids[kThreads] = {};
    // A starting gate: a thread counts itself down once it has tried to make its object and then
    // spins until the count is zero, so that the first loads happen as close together as possible.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (HRESULT& hr : status[t]) hr = E_UNEXPECTED;
        Ptr<IDispatch> printers;
        const HRESULT made = printersClass->CreateInstance(nullptr, IID_IDispatch, printers.putVoid());
        // Counted down even if CreateInstance failed; returning before this would leave the other
        // threads spinning for ever.
        waiting.fetch_sub(1);
        while (waiting.load() != 0) std::this_thread::yield();
        if (made != S_OK) return;
        // Each thread goes through the caches in an order of its own, so that every cache
        // meets its first load from several threads.
        for (int step = 0; step < kUses; ++step) {
          // Thread 3, for example, runs uses 3, 4, 0, 1, 2. With eight threads and five uses, uses
          // 0 to 2 are begun by two threads and uses 3 and 4 by one, and the others reach them a
          // step or more later.
          const int use = (t + step) % kUses;
          HRESULT& hr = status[t][use];
          if (use == kName) {
            LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("SendHexEncodedDataToPrinter"))};
            hr = printers->GetIDsOfNames(IID_NULL, name, 1, 0, &ids[t]);
          } else if (use == kCall) {
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            platform::UniqueVariant result;
            hr = printers->Invoke(DISPID_GetErrorString, IID_NULL, 0, DISPATCH_METHOD, &none, result.get(),
                                  nullptr, nullptr);
            // A success without a string is turned into a failure here, because the main thread
            // looks at nothing but the status for this use.
            if (hr == S_OK && result->vt != VT_BSTR) hr = E_UNEXPECTED;
          } else if (use == kInterface) {
            hr = printers->GetTypeInfo(0, 0x409, &seen[t][use]);
          } else {
            IDispatch* object = use == kPrintersClass ? printers.get() : security.get();
            IProvideClassInfo* provider = nullptr;
            hr = object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider));
            if (hr == S_OK) {
              hr = provider->GetClassInfo(&seen[t][use]);
              provider->Release();
            }
          }
          // Released at once, on this thread, while the others still take theirs: the cache's
          // own reference keeps the pointer comparable below.
          if (seen[t][use] != nullptr) seen[t][use]->Release();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    // Read after the join, when no thread can still be changing what a cache holds. These pointers
    // are compared, not used, so no reference is taken.
    ITypeInfo* const kept[kUses] = {nullptr, nullptr, automation::PrintersInterfaceCache().typeInfo(),
                                    automation::PrintersClassCache().typeInfo(),
                                    automation::SecurityClassCache().typeInfo()};
    for (int t = 0; t < kThreads; ++t) {
      for (int use = 0; use < kUses; ++use) {
        EXPECT_EQ(status[t][use], S_OK) << "round " << round << ", thread " << t << ", use " << use;
        if (use != kName && use != kCall) {
          EXPECT_NE(seen[t][use], nullptr);
          EXPECT_EQ(seen[t][use], kept[use]) << "round " << round << ", thread " << t << " got another load";
        }
      }
      EXPECT_EQ(ids[t], DISPID_SendHexEncodedDataToPrinter) << "round " << round << ", thread " << t;
    }
    EXPECT_TRUE(automation::PrintersInterfaceCache().hasNameMap());
    // The threads' own objects went when their functions ended; with the shared object and the
    // factories released too, nothing may still hold the module, so the count has to be 0.
    security.reset();
    printersClass.reset();
    securityClass.reset();
    EXPECT_EQ(module::LockCount(), 0) << "round " << round;
    if (HasFailure()) return;
  }
}

// A registered library that lacks the interface fails every call, and every call loads it
// again: the clean-up for the module's end is kept once, not once more for each failed call.
TEST_F(LateBoundDispatch, ALibraryLoadedAgainAndAgainKeepsOneCleanUp) {
  RecordingTypeLibraries libraries(log);
  platform::Services s;
  s.typeLibraries = &libraries;
  platform::ScopedServices use(s);
  IDispatch* printers = Printers();
  // The load gets as far as the library and then fails at the interface, so there is no type
  // information to cache and the next call has to start over.
  log.FailAlways("GetTypeInfoOfGuid");
  LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("GetList"))};
  DISPID id = 0;
  ASSERT_EQ(printers->GetIDsOfNames(IID_NULL, name, 1, 0, &id), libraries.lookupFailure);
  // Measured after the first failed call, so the one clean-up entry kept for the module's end is
  // in the baseline; five more failures must add no block to it.
  const long blocks = memory.LiveBlocks();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(printers->GetIDsOfNames(IID_NULL, name, 1, 0, &id), libraries.lookupFailure);
  EXPECT_EQ(log.CountOf("GetTypeInfoOfGuid"), 6u) << "each call loads the library again";
  EXPECT_EQ(memory.LiveBlocks(), blocks);
}

TEST_F(LateBoundDispatch, TerminationReleasesEveryCache) {
  Ptr<ITypeInfo> info;
  ASSERT_EQ(Printers()->GetTypeInfo(0, 0, info.put()), S_OK);
  // The test gives its own references back before the module ends, so that the references left are
  // the caches' own.
  info.reset();
  Ptr<IProvideClassInfo> provider;
  for (IDispatch* object : {Printers(), Security()}) {
    ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo, provider.putVoid()), S_OK);
    ASSERT_EQ(provider->GetClassInfo(info.put()), S_OK);
    info.reset();
  }
  provider.reset();
  // Without this check the null pointers after Terminate would prove nothing, as a cache that was
  // not filled is null as well.
  for (auto* cache : {&automation::PrintersInterfaceCache(), &automation::PrintersClassCache(),
                      &automation::SecurityClassCache()}) {
    EXPECT_NE(cache->typeInfo(), nullptr);
  }
  module::Terminate();
  for (auto* cache : {&automation::PrintersInterfaceCache(), &automation::PrintersClassCache(),
                      &automation::SecurityClassCache()}) {
    EXPECT_EQ(cache->typeInfo(), nullptr);
    EXPECT_FALSE(cache->hasNameMap());
  }
  module::Start();
}

// Without the library registered.
class UnregisteredDispatch : public DispatchFixture {};

TEST_F(UnregisteredDispatch, PrintersFailsWithTheLoadsErrorWhileSecurityWorks) {
  LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("GetList"))};
  // A marker: Printers fails at the load and leaves the entry unwritten, unlike an unknown name,
  // which gives -1.
  DISPID id = 0x7777;
  EXPECT_EQ(Printers()->GetIDsOfNames(IID_NULL, name, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(id, 0x7777);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  platform::UniqueVariant result;
  EXPECT_EQ(
      Printers()->Invoke(DISPID_GetErrorString, IID_NULL, 0, kMethod, &none, result.get(), nullptr, nullptr),
      TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(result->vt, VT_EMPTY);
  // A pointer that is not null and must not be followed: finding null afterwards shows that the
  // failing call cleared the output.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(Printers()->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info, nullptr);
  // Class information comes from the registered library for both classes, so Security fails here
  // as well.
  for (IDispatch* object : {Printers(), Security()}) {
    Ptr<IProvideClassInfo> provider;
    ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo, provider.putVoid()), S_OK);
    info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(provider->GetClassInfo(&info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
  }

  LPOLESTR securityName[] = {const_cast<LPOLESTR>(OLESTR("GetErrorString"))};
  // Security resolves names and calls through a table of its own and reads its type information
  // from the module's file, so the missing registration does not touch them.
  EXPECT_EQ(Security()->GetIDsOfNames(IID_NULL, securityName, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_GetErrorString);
  EXPECT_EQ(
      Security()->Invoke(DISPID_GetErrorString, IID_NULL, 0, kMethod, &none, result.get(), nullptr, nullptr),
      S_OK);
  EXPECT_EQ(result->vt, VT_BSTR);
  SCOPED_TRACE("read from the module's own file");
  ExpectOneTypeInformationOf(Security(), 0, IID_ISecurity);
}

TEST_F(UnregisteredDispatch, AFailedLoadIsTriedAgainByTheNextCall) {
  if (!MayRegister()) GTEST_SKIP() << "registers type libraries: runs in a Wine prefix of its own";
  LPOLESTR name[] = {const_cast<LPOLESTR>(OLESTR("GetList"))};
  DISPID id = 0;
  EXPECT_EQ(Printers()->GetIDsOfNames(IID_NULL, name, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
  // The failure must not have been cached: the same lookup, made again once the library is
  // registered, loads it.
  Register();
  EXPECT_EQ(Printers()->GetIDsOfNames(IID_NULL, name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_GetList);
}

// Security's own table: the same on every platform form.
class SecurityDispatch : public DispatchFixture {};

TEST_F(SecurityDispatch, CallsByDispidCheckInTheirOwnOrder) {
  // The name check comes before the member's own count: Logoff with one argument named 7 is
  // refused for the name, but with the property-put name, which is let through, for the count.
  // Unlike Printers, Security refuses a direct reference to a string and reports Nothing as a type
  // mismatch. Positions run backwards over the three arguments, so the user is 2, the domain 1 and
  // the password 0. A number as the user name is turned into text, so 1e10 gives a logon that
  // fails with 0, not an overflow. An unset domain counts as empty text.
  RunCalls(
      Security(),
      {
          {"Logon", DISPID_Logon, kMethod, {Str(u"alice"), Str(u""), Str(u"secret")}, S_OK, {}, Long(1)},
          {"Logoff", DISPID_Logoff, kMethod, {}, S_OK, {}, Long(1)},
          {"Logon with a wrong password",
           DISPID_Logon,
           kMethod,
           {Str(u"alice"), Str(u""), Str(u"nope")},
           S_OK,
           {},
           Long(0)},
          {"five arguments",
           DISPID_Logon,
           kMethod,
           {I4(1), I4(2), I4(3), I4(4), I4(5)},
           DISP_E_BADPARAMCOUNT,
           {},
           nullptr},
          {"DISPID 0", 0, kMethod, {}, DISP_E_MEMBERNOTFOUND, {}, nullptr},
          {"Logoff with an argument", DISPID_Logoff, kMethod, {I4(1)}, DISP_E_BADPARAMCOUNT, {}, nullptr},
          {"Logon with two arguments",
           DISPID_Logon,
           kMethod,
           {Str(u"a"), Str(u"b")},
           DISP_E_BADPARAMCOUNT,
           {},
           nullptr},
          {"a password that is no string",
           DISPID_Logon,
           kMethod,
           {Str(u"alice"), Str(u""), NullArg()},
           DISP_E_TYPEMISMATCH,
           0u,
           nullptr},
          {"a domain never set",
           DISPID_Logon,
           kMethod,
           {Str(u"alice"), EmptyArg(), Str(u"secret")},
           S_OK,
           {},
           Long(1)},
          {"a user name from an object's value",
           DISPID_Logon,
           kMethod,
           {ObjectWithText(u"alice"), Str(u""), Str(u"secret")},
           S_OK,
           {},
           Long(1)},
          {"a domain left out",
           DISPID_Logon,
           kMethod,
           {Str(u"alice"), MissingArg(), Str(u"secret")},
           DISP_E_TYPEMISMATCH,
           1u,
           nullptr},
          {"a password of Nothing",
           DISPID_Logon,
           kMethod,
           {Str(u"alice"), Str(u""), NothingArg()},
           DISP_E_TYPEMISMATCH,
           0u,
           nullptr},
          {"a user name too large a number to be a long",
           DISPID_Logon,
           kMethod,
           {R8(1e10), Str(u""), Str(u"secret")},
           S_OK,
           {},
           Long(0)},
          {"a user name by reference to a string",
           DISPID_Logon,
           kMethod,
           {RefBstr(u"alice"), Str(u""), Str(u"secret")},
           DISP_E_TYPEMISMATCH,
           2u,
           nullptr},
          {"a named argument", DISPID_Logoff, kMethod, {I4(1)}, DISP_E_NONAMEDARGS, {}, nullptr, {7}},
          {"two named arguments",
           DISPID_Logoff,
           kMethod,
           {I4(1), I4(2)},
           DISP_E_NONAMEDARGS,
           {},
           nullptr,
           {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT}},
          {"the property-put name counts by position",
           DISPID_Logoff,
           kMethod,
           {I4(1)},
           DISP_E_BADPARAMCOUNT,
           {},
           nullptr,
           {DISPID_PROPERTYPUT}},
      });
}

TEST_F(SecurityDispatch, GetErrorStringGivesTheTextOfTheSavedCode) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  for (WORD flags : {kMethod, kGet}) {
    platform::UniqueVariant late;
    ASSERT_EQ(
        Security()->Invoke(DISPID_GetErrorString, IID_NULL, 0, flags, &none, late.get(), nullptr, nullptr),
        S_OK);
    Ptr<ISecurity> security;
    ASSERT_EQ(Security()->QueryInterface(IID_ISecurity, security.putVoid()), S_OK);
    platform::UniqueBstr direct;
    ASSERT_EQ(security->GetErrorString(direct.put()), S_OK);
    ASSERT_EQ(late->vt, VT_BSTR);
    EXPECT_EQ(Text16(late->bstrVal), Text16(direct.get()));
  }
}

TEST_F(SecurityDispatch, OnlyTheRefusalsBeforeTheResultIsEmptiedLeaveItAlone) {
  platform::UniqueVariant result;
  // A planted value: if it survives, the call was refused before the result was touched; if the
  // type is VT_EMPTY, the result was emptied first.
  result->vt = VT_I4;
  result->lVal = 77;
  Args storage;
  for (int i = 0; i < 5; ++i) storage.Add().vt = VT_I4;
  // Five arguments are over the bound, so the call is refused before the result is touched; a null
  // block is refused as early, with a different code.
  DISPPARAMS five = {storage.values().data(), nullptr, 5, 0};
  EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, &five, result.get(), nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(result->vt, VT_I4);
  EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, nullptr, result.get(), nullptr, nullptr),
            DISP_E_BADVARTYPE);
  EXPECT_EQ(result->lVal, 77);
  // Four arguments are within the bound: the result is emptied before the count is found wrong.
  DISPPARAMS four = {storage.values().data(), nullptr, 4, 0};
  EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, &four, result.get(), nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(result->vt, VT_EMPTY);
  // Set again because the call before emptied it; the check below shows that DISPID 0 is found to
  // name no member only after the result was emptied.
  result->vt = VT_I4;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(Security()->Invoke(0, IID_NULL, 0, kMethod, &none, result.get(), nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(result->vt, VT_EMPTY);
}

// A caller's block that counts arguments or names but holds no array for them is refused
// before anything is read from it; before, reading the missing array crashed the caller.
TEST_F(SecurityDispatch, ABlockWithoutTheArraysItCountsIsRefused) {
  Args storage;
  for (int i = 0; i < 3; ++i) storage.Add().vt = VT_I4;
  // The first block claims three arguments without an array; the second has them but claims a name
  // without an array of names. The second must have its arguments, or it would be refused for the
  // reason the first one is.
  DISPPARAMS noArguments = {nullptr, nullptr, 3, 0};
  DISPPARAMS noNames = {storage.values().data(), nullptr, 3, 1};
  for (DISPPARAMS* block : {&noArguments, &noNames}) {
    platform::UniqueVariant result;
    UINT argErr = 99;
    EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, block, result.get(), nullptr, &argErr),
              E_INVALIDARG);
    EXPECT_EQ(result->vt, VT_EMPTY);
    EXPECT_EQ(argErr, 99u);
  }
  EXPECT_EQ(logon.OpenTokens(), 0) << "nobody was logged on";
}

TEST_F(SecurityDispatch, ArgumentsBecomeTextWhereTheCallerKeepsThem) {
  // userName 42 (by value), domain 7 through a reference, password null: the password fails
  // last, after the two before it were rewritten.
  Args storage;
  // Added first because the block runs backwards: password 0, domain 1, user 2. The domain's
  // reference is still used after the next call to Add, so this test relies on Add not moving
  // cells it has handed out.
  VARIANT& password = storage.Add();
  password.vt = VT_NULL;
  VARIANT& domain = storage.Add();
  VARIANT domainVariable;
  platform::automation().VariantInit(&domainVariable);
  domainVariable.vt = VT_I4;
  domainVariable.lVal = 7;
  domain.vt = VT_BYREF | VT_VARIANT;
  domain.pvarVal = &domainVariable;
  VARIANT& user = storage.Add();
  user.vt = VT_I4;
  user.lVal = 42;
  DISPPARAMS params = {storage.values().data(), nullptr, 3, 0};
  UINT argErr = 99;
  platform::UniqueVariant result;
  EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, &params, result.get(), nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  // Position 0 is the password, the last to be converted; the user name and the domain were
  // already text by then, as the checks below show.
  EXPECT_EQ(argErr, 0u);
  ASSERT_EQ(user.vt, VT_BSTR);
  EXPECT_EQ(Text16(user.bstrVal), u"42");
  ASSERT_EQ(domain.vt, VT_BYREF | VT_VARIANT) << "the reference stays; what it points to changes";
  ASSERT_EQ(domainVariable.vt, VT_BSTR);
  EXPECT_EQ(Text16(domainVariable.bstrVal), u"7");
  EXPECT_EQ(logon.OpenTokens(), 0) << "nobody was logged on";
  // The block only refers to this variable, so the string the call put into it is freed here.
  platform::automation().VariantClear(&domainVariable);
}

// A script passes its variables by reference. One that holds a string already is read where it
// is: copying it would free the caller's string, a password among them, unwiped.
TEST_F(SecurityDispatch, StringsPassedByReferenceAreReadWhereTheyAre) {
  VARIANT variables[3];
  // In block order: the password at 0, the domain at 1, the user name at 2.
  const OLECHAR* const texts[3] = {OLESTR("secret"), OLESTR("."), OLESTR("alice")};
  BSTR originals[3] = {};
  VARIANT block[3];
  for (UINT position = 0; position < 3; ++position) {
    platform::automation().VariantInit(&variables[position]);
    variables[position].vt = VT_BSTR;
    variables[position].bstrVal = originals[position] =
        platform::automation().SysAllocString(texts[position]);
    platform::automation().VariantInit(&block[position]);
    block[position].vt = VT_BYREF | VT_VARIANT;
    block[position].pvarVal = &variables[position];
  }
  DISPPARAMS params = {block, nullptr, 3, 0};
  platform::UniqueVariant result;
  EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, &params, result.get(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result->vt, VT_I4);
  EXPECT_EQ(result->lVal, 1) << "the logon had the password";
  for (UINT position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    ASSERT_EQ(variables[position].vt, VT_BSTR);
    // Compares addresses, not text, to tell the caller's own string from an equal copy. originals
    // is not read through, since a replaced string would have been freed.
    EXPECT_EQ(variables[position].bstrVal, originals[position])
        << "the caller's string was replaced by a copy";
    platform::automation().VariantClear(&variables[position]);
  }
  LONG ignored = 0;
  Ptr<ISecurity> security;
  ASSERT_EQ(Security()->QueryInterface(IID_ISecurity, security.putVoid()), S_OK);
  security->Logoff(&ignored);
}

TEST_F(SecurityDispatch, ArgumentsThatReferToOneVariableAllReadItsString) {
  // As a script's `sec.Logon u, u, pw` passes them: the block holds two references to one
  // variable of the caller's, which the first conversion turns into a string and the second
  // converts again.
  struct Case {
    const char* name;
    // A pattern that the loop copies and then changes, so a case owns nothing itself. VT_EMPTY
    // here stands for the text, which is allocated afresh in the loop.
    VARIANT shared;
    UINT first, second;  // the block positions that refer to the shared variable
    // The first two entries are the user and the domain as the logon received them; with user and
    // password shared the domain is empty, and the password does not appear.
    const char* logonCall;
  };
  VARIANT text, number;
  platform::automation().VariantInit(&text);
  platform::automation().VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  const Case cases[] = {
      {"a string as user and domain", text, 2, 1, "LogonUserW(alice,alice,2,0,as=self)"},
      {"a number as user and domain", number, 2, 1, "LogonUserW(7,7,2,0,as=self)"},
      {"a string as user and password", text, 2, 0, "LogonUserW(alice,,2,0,as=self)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, because the call turns the variable into a string: the number 7 reaches the
    // logon as the text 7 for both arguments.
    VARIANT shared = c.shared;
    if (shared.vt == VT_EMPTY) {
      shared.vt = VT_BSTR;
      shared.bstrVal = platform::automation().SysAllocString(OLESTR("alice"));
    }
    VARIANT block[3];
    // The positions start as empty strings, so the one argument that is not shared is still valid
    // text.
    for (VARIANT& v : block) {
      platform::automation().VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = platform::automation().SysAllocString(OLESTR(""));
    }
    for (UINT position : {c.first, c.second}) {
      // Frees the empty string before the position becomes a reference, which would otherwise lose
      // the pointer to it.
      platform::automation().VariantClear(&block[position]);
      block[position].vt = VT_BYREF | VT_VARIANT;
      block[position].pvarVal = &shared;
    }
    DISPPARAMS params = {block, nullptr, 3, 0};
    log.Reset();
    platform::UniqueVariant result;
    EXPECT_EQ(Security()->Invoke(DISPID_Logon, IID_NULL, 0, kMethod, &params, result.get(), nullptr, nullptr),
              S_OK);
    const std::vector<std::string> calls = log.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.logonCall), calls.end())
        << ::testing::PrintToString(calls);
    // The position that is not shared owns its string; the shared variable is cleared once, below,
    // although the block held two references to it.
    for (UINT position = 0; position < 3; ++position) {
      if (position != c.first && position != c.second) platform::automation().VariantClear(&block[position]);
    }
    platform::automation().VariantClear(&shared);
  }
}

TEST_F(SecurityDispatch, NamesByItsOwnTable) {
  // Here a name list is not a member followed by parameters: names are looked up one by one among
  // the members, so three members resolve in one call, and a parameter name is unknown. The entry
  // of the unknown name is left unwritten.
  RunNames(Security(),
           {
               {"capitals", {u"LOGON"}, S_OK, {1}},
               {"all three", {u"logoff", u"GetErrorString", u"Logon"}, S_OK, {2, 3, 1}},
               {"a parameter name is no member", {u"Logon", u"userName"}, DISP_E_UNKNOWNNAME, {1, 0x7777}},
               {"no names", {}, S_OK, {}},
           });
  ITypeInfo* untouched = nullptr;
  // The index is checked before the pointer, so a wrong index wins over a null output.
  EXPECT_EQ(Security()->GetTypeInfo(1, 0, nullptr), DISP_E_BADINDEX);
  EXPECT_EQ(Security()->GetTypeInfo(1, 0, &untouched), DISP_E_BADINDEX);
  EXPECT_EQ(Security()->GetTypeInfo(0, 0, nullptr), E_POINTER);
  EXPECT_EQ(Security()->GetTypeInfoCount(nullptr), E_POINTER);
}

// The module's own file cannot be named, and the failing call left no error code behind: the
// type information is not there, and nothing says it is.
TEST_F(SecurityDispatch, AModuleFileThatCannotBeNamedSilentlyGivesNoTypeInformation) {
  // Taken before the services are replaced, so that making the object does not depend on the
  // failing double.
  IDispatch* security = Security();
  ModuleImageDouble image(log);
  image.failSilently = true;
  platform::Services s;
  s.moduleImage = &image;
  platform::ScopedServices use(s);
  log.FailAlways("GetModuleFileNameW");
  // With no error code, turning the thread's code into an HRESULT would give S_OK, a success
  // without type information; E_FAIL is what the caller must get instead.
  messages.SetLastError(0);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(security->GetTypeInfo(0, 0, &info), E_FAIL);
  EXPECT_EQ(info, nullptr);
  messages.SetLastError(0);
  UINT count = 7;
  EXPECT_EQ(security->GetTypeInfoCount(&count), S_OK);
  // The count reports whether type information can be had: the failure becomes 0 with S_OK, not an
  // error.
  EXPECT_EQ(count, 0u);
}

// A module path that fills the whole buffer was cut short: no library is looked for at the cut
// path, and the caller learns why.
TEST_F(SecurityDispatch, AModulePathTooLongForTheBufferGivesNoTypeInformation) {
  IDispatch* security = Security();
  ModuleImageDouble image(log);
  // 3 + 300 + 14 characters make 317, longer than the 260 of MAX_PATH.
  image.path = u"C:\\" + std::u16string(300, u'x') + u"\\Tessarine.dll";
  platform::Services s;
  s.moduleImage = &image;
  platform::ScopedServices use(s);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(security->GetTypeInfo(0, 0, &info), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(info, nullptr);
  UINT count = 7;
  EXPECT_EQ(security->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace tessarine::testing
