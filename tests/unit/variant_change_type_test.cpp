// Variant conversions as script arguments need them, the same table over the POSIX form and
// the system's own (under Wine, its oleaut32).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "double/value_object.h"
#include "listing_fixture.h"
#include "platform/automation.h"

namespace tessarine::testing {
namespace {

// Feeds variants to the platform's VariantChangeType and checks the status, the resulting type and
// the value. Most of the coverage is data: a row of kCases describes a source in plain numbers and
// text, Build turns it into a VARIANT inside a Built, and the first test converts it and reads the
// result back with Text or NumberOf. The later tests set up by hand what a row cannot express,
// such as flags, conversion in place, chained references and objects whose reference count and
// value reads are watched. Wherever a conversion is refused, the target is expected to be
// VT_EMPTY.
platform::Automation& A() { return platform::automation(); }

// The caller owns the string; Build puts each one into a variant that Built's destructor clears.
// The units are copied one by one because char16_t and WCHAR are distinct types even where they
// have the same size. `text` must not be null, since a std::u16string cannot be made from a null
// pointer.
BSTR Make(const char16_t* text) {
  std::u16string t(text);
  std::vector<WCHAR> wide(t.begin(), t.end());
  return A().SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// A source value; by-reference forms point into `refs`.
struct Source {
  VARTYPE vt;
  // One field serves all the numeric types, and Build casts it to the one needed. A double holds
  // whole numbers exactly up to 2^53, which is ample for the 1234567890123 of the 64-bit row.
  double number = 0;
  // Needed for VT_BSTR and for a variant by reference, which Build makes refer to a string; null
  // for the other types.
  const char16_t* text = nullptr;
  // A decimal: its 96-bit whole number in two parts and its scale; negative when `number` is.
  ULONG high = 0;
  // The value is (high * 2^64 + low) / 10^scale, so low 150 with scale 2 is 1.50, and high 1 with
  // low 0 is 2^64.
  ULONGLONG low = 0;
  BYTE scale = 0;
};

// The two expected values have defaults, so a row for a refused conversion can end at its status.
// A row that expects a number must first give nullptr for the text, as the fields are filled in
// order.
struct ConversionCase {
  const char* what;
  Source source;
  VARTYPE target;
  HRESULT status;
  const char16_t* text = nullptr;  // the expected string (VT_BSTR)
  double number = 0;               // the expected number (others)
};

// Holds a source together with the storage that its by-reference forms point to. Because `v` may
// point at `l`, `d` or `inner` of the same object, a copy would still refer to the original; Build
// therefore fills a Built in place.
struct Built {
  VARIANT v;
  LONG l = 0;
  DECIMAL d{};
  VARIANT inner;
  // Both variants are initialised even if a row uses only one, since the destructor clears both
  // and VariantClear acts on whatever type it finds.
  Built() {
    A().VariantInit(&v);
    A().VariantInit(&inner);
  }
  // Clearing a by-reference variant does not free what it refers to, so `inner` needs a call of
  // its own, and its string is freed exactly once.
  ~Built() {
    A().VariantClear(&v);
    A().VariantClear(&inner);
  }
};

// Sets the type and then the one member that belongs to it. VT_EMPTY and VT_NULL carry no value
// and end in the default branch with only the type set.
void Build(const Source& s, Built& b) {
  VARIANT& v = b.v;
  v.vt = s.vt;
  // The casts below need a number that fits the target type, because converting a double that is
  // out of an integer's range is undefined in C++.
  switch (s.vt) {
    case VT_I1:
      v.cVal = static_cast<CHAR>(s.number);
      break;
    case VT_I2:
      v.iVal = static_cast<SHORT>(s.number);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(s.number);
      break;
    case VT_I8:
      v.llVal = static_cast<LONGLONG>(s.number);
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(s.number);
      break;
    case VT_UI2:
      v.uiVal = static_cast<USHORT>(s.number);
      break;
    case VT_UI4:
      v.ulVal = static_cast<ULONG>(s.number);
      break;
    case VT_R4:
      v.fltVal = static_cast<FLOAT>(s.number);
      break;
    case VT_R8:
      v.dblVal = s.number;
      break;
    case VT_DATE:
      v.date = s.number;
      break;
    case VT_CY:
      // Currency is a whole number of ten-thousandths, so 1.2345 is stored as 12345. Rounding
      // matters because the product may come out slightly below the whole number, and a plain cast
      // would then lose one unit.
      v.cyVal.int64 = std::llround(s.number * 10000);
      break;
    case VT_BOOL:
      // VARIANT_TRUE is -1 with all 16 bits set, which is why the rows for true expect -1 as a
      // long and 65535 as an unsigned short.
      v.boolVal = s.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR:
      v.bstrVal = Make(s.text);
      break;
    case VT_BYREF | VT_I4:
      // The number is stored in the Built, so the pointer stays valid for as long as the source
      // does.
      b.l = static_cast<LONG>(s.number);
      v.plVal = &b.l;
      break;
    case VT_DECIMAL:
    case VT_BYREF | VT_DECIMAL:
      b.d.Hi32 = s.high;
      b.d.Lo64 = s.low;
      b.d.scale = s.scale;
      // Only the sign of `number` counts here, not its size: rows give -1 for a negative decimal.
      // With all digits zero that builds a negative zero, which the table expects to read as "0".
      b.d.sign = s.number < 0 ? DECIMAL_NEG : 0;
      if (s.vt == VT_DECIMAL) {
        v.decVal = b.d;  // the decimal fills the whole variant, over its type too
        // Has to come after the assignment, which writes the decimal's reserved word, 0 here, over
        // the type; the variant would otherwise read as VT_EMPTY.
        v.vt = VT_DECIMAL;
      } else {
        v.pdecVal = &b.d;
      }
      break;
    case VT_DISPATCH:
      // Null is a legal value for an object variant and, unlike VT_EMPTY, still says that the
      // variable is of object type.
      v.pdispVal = nullptr;
      break;
    case VT_BYREF | VT_VARIANT:
      // Two levels: `v` refers to `inner`, and `inner` owns the string.
      b.inner.vt = VT_BSTR;
      b.inner.bstrVal = Make(s.text);
      v.pvarVal = &b.inner;
      break;
    default:
      break;
  }
}

// Reads the number from the member that the variant's type selects, undoing the scaling of
// currency. The fallback is a number that no row expects, so a type not handled here fails the
// comparison instead of passing as 0.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1:
      return v.cVal;
    case VT_I2:
      return v.iVal;
    case VT_I4:
      return v.lVal;
    case VT_I8:
      return static_cast<double>(v.llVal);
    case VT_UI1:
      return v.bVal;
    case VT_UI2:
      return v.uiVal;
    case VT_UI4:
      return v.ulVal;
    case VT_R4:
      return v.fltVal;
    case VT_R8:
      return v.dblVal;
    case VT_DATE:
      return v.date;
    case VT_CY:
      return static_cast<double>(v.cyVal.int64) / 10000;
    case VT_BOOL:
      return v.boolVal;
    default:
      return -12345;
  }
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The decimal limits
// rest on this: -21474836475 at scale 1 is -2147483647.5 and rounds to -2147483648, the lowest
// long, while 21474836485 at scale 1 is 2147483648.5 and lies above the highest, 2147483647. In a
// date the whole part counts days from 30 December 1899 and the fraction is the time of day
// whatever the sign, so -1.5 is noon on 29 December, not noon on the 28th.
const ConversionCase kCases[] = {
    {"long to text", {VT_I4, 42}, VT_BSTR, S_OK, u"42"},
    {"negative short to text", {VT_I2, -7}, VT_BSTR, S_OK, u"-7"},
    {"byte to text", {VT_UI1, 200}, VT_BSTR, S_OK, u"200"},
    {"64-bit to text", {VT_I8, 1234567890123.0}, VT_BSTR, S_OK, u"1234567890123"},
    {"double to text", {VT_R8, 2.5}, VT_BSTR, S_OK, u"2.5"},
    {"large double to text", {VT_R8, 1e20}, VT_BSTR, S_OK, u"1E+20"},
    {"float to text", {VT_R4, 1.5}, VT_BSTR, S_OK, u"1.5"},
    // A float shows the digits a float holds, not those of the double nearest to it.
    {"float with a long binary fraction to text", {VT_R4, 0.1}, VT_BSTR, S_OK, u"0.1"},
    // A negative zero has no sign in text.
    {"negative zero to text", {VT_R8, -0.0}, VT_BSTR, S_OK, u"0"},
    {"negative zero float to text", {VT_R4, -0.0}, VT_BSTR, S_OK, u"0"},
    // Without VARIANT_ALPHABOOL a boolean reads as its number.
    {"true to text", {VT_BOOL, 1}, VT_BSTR, S_OK, u"-1"},
    {"false to text", {VT_BOOL, 0}, VT_BSTR, S_OK, u"0"},
    {"currency to text", {VT_CY, 1.2345}, VT_BSTR, S_OK, u"1.2345"},
    {"whole currency to text", {VT_CY, 12}, VT_BSTR, S_OK, u"12"},
    {"negative currency under one to text", {VT_CY, -0.5}, VT_BSTR, S_OK, u"-0.5"},
    {"negative currency to text", {VT_CY, -12.25}, VT_BSTR, S_OK, u"-12.25"},
    {"empty to text", {VT_EMPTY}, VT_BSTR, S_OK, u""},
    {"null to text", {VT_NULL}, VT_BSTR, DISP_E_TYPEMISMATCH},
    // A script's Nothing: an object variable that holds no object.
    {"Nothing to text", {VT_DISPATCH}, VT_BSTR, DISP_E_BADVARTYPE},
    {"long by reference to text", {VT_BYREF | VT_I4, 9}, VT_BSTR, S_OK, u"9"},
    {"date and time to text", {VT_DATE, 36526.75}, VT_BSTR, S_OK, u"1/1/2000 6:00:00 PM"},
    {"whole date to text", {VT_DATE, 2}, VT_BSTR, S_OK, u"1/1/1900"},
    {"time alone to text", {VT_DATE, 0.5}, VT_BSTR, S_OK, u"12:00:00 PM"},
    {"date before the epoch to text", {VT_DATE, -1.5}, VT_BSTR, S_OK, u"12/29/1899 12:00:00 PM"},
    // A time that rounds up to midnight belongs to the next day, before the epoch too; the parts
    // shown are those of the value as given.
    {"time rounding to midnight to text", {VT_DATE, 0.999999999}, VT_BSTR, S_OK, u"12:00:00 AM"},
    {"date and time rounding to midnight to text",
     {VT_DATE, 36526.999999999},
     VT_BSTR,
     S_OK,
     u"1/2/2000 12:00:00 AM"},
    {"date before the epoch rounding to midnight to text",
     {VT_DATE, -1.999999999},
     VT_BSTR,
     S_OK,
     u"12/30/1899 12:00:00 AM"},
    // Decimals, as a database field's value comes: their digits in full, without trailing zeros.
    {"decimal to text", {VT_DECIMAL, 0, nullptr, 0, 150, 2}, VT_BSTR, S_OK, u"1.5"},
    {"negative decimal to text", {VT_DECIMAL, -1, nullptr, 0, 15, 1}, VT_BSTR, S_OK, u"-1.5"},
    {"small decimal to text", {VT_DECIMAL, 0, nullptr, 0, 5, 3}, VT_BSTR, S_OK, u"0.005"},
    {"negative zero decimal to text", {VT_DECIMAL, -1, nullptr, 0, 0, 3}, VT_BSTR, S_OK, u"0"},
    {"largest decimal to text",
     {VT_DECIMAL, 0, nullptr, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0},
     VT_BSTR,
     S_OK,
     u"79228162514264337593543950335"},
    {"finest decimal to text",
     {VT_DECIMAL, -1, nullptr, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 28},
     VT_BSTR,
     S_OK,
     u"-7.9228162514264337593543950335"},
    {"decimal by reference to text", {VT_BYREF | VT_DECIMAL, 0, nullptr, 0, 7, 0}, VT_BSTR, S_OK, u"7"},
    {"decimal half rounds to even", {VT_DECIMAL, 0, nullptr, 0, 25, 1}, VT_I4, S_OK, nullptr, 2},
    {"decimal half rounds up to even", {VT_DECIMAL, 0, nullptr, 0, 35, 1}, VT_I4, S_OK, nullptr, 4},
    {"negative decimal to long",
     {VT_DECIMAL, -1, nullptr, 0, 21474836475, 1},
     VT_I4,
     S_OK,
     nullptr,
     -2147483648.0},
    {"decimal too large for a long", {VT_DECIMAL, 0, nullptr, 0, 21474836485, 1}, VT_I4, DISP_E_OVERFLOW},
    {"huge decimal to long", {VT_DECIMAL, 0, nullptr, 1, 0, 0}, VT_I4, DISP_E_OVERFLOW},
    {"decimal to double", {VT_DECIMAL, -1, nullptr, 0, 15, 1}, VT_R8, S_OK, nullptr, -1.5},
    {"decimal to boolean", {VT_DECIMAL, 0, nullptr, 0, 5, 3}, VT_BOOL, S_OK, nullptr, -1},
    {"text to long", {VT_BSTR, 0, u"12"}, VT_I4, S_OK, nullptr, 12},
    // Hexadecimal and octal text gives its bits in the width of the integer it becomes.
    {"hexadecimal text to long", {VT_BSTR, 0, u"&HFFFF"}, VT_I4, S_OK, nullptr, 65535},
    {"hexadecimal text with the high bit of a short to long",
     {VT_BSTR, 0, u"&H8000"},
     VT_I4,
     S_OK,
     nullptr,
     32768},
    {"hexadecimal text to short", {VT_BSTR, 0, u"&HFFFF"}, VT_I2, S_OK, nullptr, -1},
    {"hexadecimal text of all 32 bits to long", {VT_BSTR, 0, u"&HFFFFFFFF"}, VT_I4, S_OK, nullptr, -1},
    {"hexadecimal text beyond 32 bits to long", {VT_BSTR, 0, u"&H100000000"}, VT_I4, DISP_E_OVERFLOW},
    {"hexadecimal text beyond a byte", {VT_BSTR, 0, u"&H100"}, VT_UI1, DISP_E_OVERFLOW},
    {"hexadecimal text to unsigned long", {VT_BSTR, 0, u"&HFFFFFFFF"}, VT_UI4, S_OK, nullptr, 4294967295.0},
    {"octal text to long", {VT_BSTR, 0, u"&O177777"}, VT_I4, S_OK, nullptr, 65535},
    {"octal text with a digit octal has not", {VT_BSTR, 0, u"&O8"}, VT_I4, DISP_E_TYPEMISMATCH},
    {"hexadecimal text beyond 64 bits", {VT_BSTR, 0, u"&H10000000000000000"}, VT_I4, DISP_E_OVERFLOW},
    {"lowercase hexadecimal text to long", {VT_BSTR, 0, u"&hff"}, VT_I4, S_OK, nullptr, 255},
    {"ampersand text that names no base", {VT_BSTR, 0, u"&X1"}, VT_I4, DISP_E_TYPEMISMATCH},
    {"text with blanks to long", {VT_BSTR, 0, u" 12 "}, VT_I4, S_OK, nullptr, 12},
    {"text with thousands commas to long", {VT_BSTR, 0, u"1,234,567"}, VT_I4, S_OK, nullptr, 1234567},
    {"text that starts with a thousands comma", {VT_BSTR, 0, u",5"}, VT_I4, DISP_E_TYPEMISMATCH},
    {"fraction text to long", {VT_BSTR, 0, u"1.5"}, VT_I4, S_OK, nullptr, 2},
    {"half rounds to even", {VT_BSTR, 0, u"2.5"}, VT_I4, S_OK, nullptr, 2},
    {"negative text to long", {VT_BSTR, 0, u"-3"}, VT_I4, S_OK, nullptr, -3},
    {"words to long", {VT_BSTR, 0, u"abc"}, VT_I4, DISP_E_TYPEMISMATCH},
    {"empty text to long", {VT_BSTR, 0, u""}, VT_I4, DISP_E_TYPEMISMATCH},
    {"too large for a long", {VT_R8, 3e9}, VT_I4, DISP_E_OVERFLOW},
    {"negative to a byte", {VT_I4, -1}, VT_UI1, DISP_E_OVERFLOW},
    {"true to long", {VT_BOOL, 1}, VT_I4, S_OK, nullptr, -1},
    {"true to unsigned short", {VT_BOOL, 1}, VT_UI2, S_OK, nullptr, 65535},
    {"empty to long", {VT_EMPTY}, VT_I4, S_OK, nullptr, 0},
    {"null to long", {VT_NULL}, VT_I4, DISP_E_TYPEMISMATCH},
#ifndef _WIN32
    // Wine's conversion gives a null from any value.
    {"long to null", {VT_I4, 1}, VT_NULL, DISP_E_TYPEMISMATCH},
#endif
    {"Nothing to long", {VT_DISPATCH}, VT_I4, DISP_E_BADVARTYPE},
    {"double to long", {VT_R8, -2.5}, VT_I4, S_OK, nullptr, -2},
    {"currency to long", {VT_CY, 3.5}, VT_I4, S_OK, nullptr, 4},
    {"date to long", {VT_DATE, 36526.75}, VT_I4, S_OK, nullptr, 36527},
    {"variant by reference to long", {VT_BYREF | VT_VARIANT, 0, u"7"}, VT_I4, S_OK, nullptr, 7},
    {"text True to boolean", {VT_BSTR, 0, u"True"}, VT_BOOL, S_OK, nullptr, -1},
    {"text 0 to boolean", {VT_BSTR, 0, u"0"}, VT_BOOL, S_OK, nullptr, 0},
    {"text that begins with True to boolean", {VT_BSTR, 0, u"Truest"}, VT_BOOL, DISP_E_TYPEMISMATCH},
    {"fraction text to boolean", {VT_BSTR, 0, u"0.5"}, VT_BOOL, S_OK, nullptr, -1},
    {"number to boolean", {VT_R8, 0.5}, VT_BOOL, S_OK, nullptr, -1},
    {"negative number to boolean", {VT_I4, -2}, VT_BOOL, S_OK, nullptr, -1},
    {"text to double", {VT_BSTR, 0, u"1.25"}, VT_R8, S_OK, nullptr, 1.25},
    {"text with a signed exponent to double", {VT_BSTR, 0, u"1.5e+2"}, VT_R8, S_OK, nullptr, 150},
    {"text with a negative exponent to double", {VT_BSTR, 0, u"25E-1"}, VT_R8, S_OK, nullptr, 2.5},
    {"text with a leading plus to long", {VT_BSTR, 0, u"+5"}, VT_I4, S_OK, nullptr, 5},
    {"whole text beyond 64 bits to double",
     {VT_BSTR, 0, u"99999999999999999999"},
     VT_R8,
     S_OK,
     nullptr,
     1e20},
    {"text beyond every double", {VT_BSTR, 0, u"1e400"}, VT_R8, DISP_E_OVERFLOW},
    {"text with two points", {VT_BSTR, 0, u"1.2.3"}, VT_R8, DISP_E_TYPEMISMATCH},
    {"text that ends in its exponent mark", {VT_BSTR, 0, u"1e"}, VT_R8, DISP_E_TYPEMISMATCH},
    {"text with a sign between digits", {VT_BSTR, 0, u"1-2"}, VT_R8, DISP_E_TYPEMISMATCH},
    {"blank text to long", {VT_BSTR, 0, u" \t "}, VT_I4, DISP_E_TYPEMISMATCH},
    {"currency to double", {VT_CY, 1.5}, VT_R8, S_OK, nullptr, 1.5},
    {"unsigned long to double", {VT_UI4, 4000000000.0}, VT_R8, S_OK, nullptr, 4000000000.0},
    {"text too large for a float", {VT_BSTR, 0, u"1e39"}, VT_R4, DISP_E_OVERFLOW},
    {"double too large for currency", {VT_R8, 1e15}, VT_CY, DISP_E_OVERFLOW},
    {"text to date", {VT_BSTR, 0, u"2"}, VT_DATE, DISP_E_TYPEMISMATCH},
    {"null to boolean", {VT_NULL}, VT_BOOL, DISP_E_TYPEMISMATCH},
    {"long to currency", {VT_I4, 5}, VT_CY, S_OK, nullptr, 5},
    {"double to currency rounds to its fourth place", {VT_R8, 1.23456}, VT_CY, S_OK, nullptr, 1.2346},
    {"double too large for a float", {VT_R8, 1e39}, VT_R4, DISP_E_OVERFLOW},
    {"long to date", {VT_I4, 2}, VT_DATE, S_OK, nullptr, 2},
    {"double in the last day to date", {VT_R8, 2958465.5}, VT_DATE, S_OK, nullptr, 2958465.5},
    {"double past the last date", {VT_R8, 2958466}, VT_DATE, DISP_E_OVERFLOW},
    {"short to 64-bit", {VT_I2, -9}, VT_I8, S_OK, nullptr, -9},
    {"long to unsigned short", {VT_I4, 65535}, VT_UI2, S_OK, nullptr, 65535},
};

class VariantConversion : public ::testing::Test {};

TEST_F(VariantConversion, ScriptValuesConvertAsThePlatformConvertsThem) {
  for (const ConversionCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so that no string or reference from one row reaches the next.
    Built source;
    Build(c.source, source);
    platform::UniqueVariant target;
    // An unexpected status ends the whole test, as the checks below would then read a result that
    // is not there; the trace names the row.
    ASSERT_EQ(A().VariantChangeType(target.get(), &source.v, 0, c.target), c.status);
    if (FAILED(c.status)) {
      EXPECT_EQ(target->vt, VT_EMPTY);
      continue;
    }
    // Must hold before the value is read, because bstrVal shares its storage with the numbers and
    // would otherwise be taken for a pointer.
    ASSERT_EQ(target->vt, c.target);
    if (c.target == VT_BSTR) {
      EXPECT_EQ(Text(target->bstrVal), std::u16string(c.text));
    } else {
      // Allows the last few bits to differ, which currency needs: 1.2346 comes back as 12346
      // divided by 10000.
      EXPECT_DOUBLE_EQ(NumberOf(*target.get()), c.number);
    }
  }
}

// The counterpart of the table's boolean rows, which pass no flags and get "-1" and "0". The
// source holds nothing that needs freeing, so it is not cleared.
TEST_F(VariantConversion, BooleansReadAsWordsOnRequest) {
  for (bool value : {true, false}) {
    VARIANT source;
    A().VariantInit(&source);
    source.vt = VT_BOOL;
    source.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    platform::UniqueVariant target;
    ASSERT_EQ(A().VariantChangeType(target.get(), &source, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(Text(target->bstrVal), value ? u"True" : u"False");
  }
}

// Source and destination are the same variant, so the 17 has to be read before the destination is
// cleared or overwritten.
TEST_F(VariantConversion, ConvertsInPlace) {
  VARIANT v;
  A().VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 17;
  ASSERT_EQ(A().VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), u"17");
  // A plain VARIANT does not free itself, and by now it owns the string "17".
  A().VariantClear(&v);
}

// Text, number and object targets are all tried, so that the null pointer is met whichever kind of
// result is wanted.
TEST_F(VariantConversion, AReferenceToNothingIsRefused) {
  for (VARTYPE type : {VT_BSTR, VT_I4, VT_DISPATCH, VT_UNKNOWN}) {
    SCOPED_TRACE(type);
    VARIANT source;
    A().VariantInit(&source);
    source.vt = VT_BYREF | VT_VARIANT;
    source.pvarVal = nullptr;
    platform::UniqueVariant target;
    // Which failure differs between the platforms (Wine: a type mismatch).
    EXPECT_TRUE(FAILED(A().VariantChangeType(target.get(), &source, 0, type)));
    EXPECT_EQ(target->vt, VT_EMPTY);
  }
}

TEST_F(VariantConversion, AnObjectStandsForItsValueProperty) {
  for (bool byReference : {false, true}) {
    SCOPED_TRACE(byReference ? "by reference" : "by value");
    // The object starts with one reference, which belongs to the test. The source only borrows it
    // and is deliberately not cleared, since VariantClear on VT_DISPATCH would release the object
    // before the checks below.
    ValueObject* object = ValueObject::WithLong(31);
    // The by-reference form points to a variable that holds the object pointer, not to the object,
    // so this variable must live as long as the source.
    IDispatch* variable = object;
    VARIANT source;
    A().VariantInit(&source);
    if (byReference) {
      source.vt = VT_BYREF | VT_DISPATCH;
      source.ppdispVal = &variable;
    } else {
      source.vt = VT_DISPATCH;
      source.pdispVal = object;
    }
    platform::UniqueVariant target;
    ASSERT_EQ(A().VariantChangeType(target.get(), &source, 0, VT_BSTR), S_OK);
    ASSERT_EQ(target->vt, VT_BSTR);
    EXPECT_EQ(Text(target->bstrVal), u"31");
    // The value is asked for exactly once; a second read could run a script object's code twice.
    EXPECT_EQ(object->valueReads(), 1);
    EXPECT_EQ(object->refs(), 1u) << "the object is not kept";
    object->Release();
  }
}

// Without its value property (refused by the caller's flag, or failing) an object has no value.
TEST_F(VariantConversion, AnObjectWithoutItsValuePropertyIsRefused) {
  // Two separate causes in turn: first a working property that VARIANT_NOVALUEPROP forbids asking
  // for, then a failing property with no flag set.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the property fails" : "the property is not asked for");
    ValueObject* object = ValueObject::WithLong(31);
    if (fails) object->FailValue();
    VARIANT source;
    A().VariantInit(&source);
    source.vt = VT_DISPATCH;
    source.pdispVal = object;
    platform::UniqueVariant target;
    EXPECT_EQ(A().VariantChangeType(target.get(), &source, fails ? 0 : VARIANT_NOVALUEPROP, VT_I4),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(target->vt, VT_EMPTY);
    EXPECT_EQ(object->valueReads(), 0);
    // A refused conversion must not keep a reference either; the remaining one is the test's own,
    // dropped on the next line.
    EXPECT_EQ(object->refs(), 1u);
    object->Release();
  }
}

// The chain is source to middle to inner to number. Starting from `middle`, one variant reference
// leads to `inner`, whose own reference then yields the 7. Starting from `source` there is one
// more variant reference to follow, and that is refused. None of the variants owns anything, so
// none is cleared.
TEST_F(VariantConversion, AReferenceToAReferenceIsRefused) {
  VARIANT inner;
  A().VariantInit(&inner);
  LONG number = 7;
  inner.vt = VT_BYREF | VT_I4;
  inner.plVal = &number;
  VARIANT middle;
  A().VariantInit(&middle);
  middle.vt = VT_BYREF | VT_VARIANT;
  middle.pvarVal = &inner;
  VARIANT source;
  A().VariantInit(&source);
  source.vt = VT_BYREF | VT_VARIANT;
  source.pvarVal = &middle;
  for (VARTYPE type : {VT_BSTR, VT_I4}) {
    SCOPED_TRACE(type);
    platform::UniqueVariant target;
    EXPECT_EQ(A().VariantChangeType(target.get(), &source, 0, type), E_INVALIDARG);
    EXPECT_EQ(target->vt, VT_EMPTY);
    // The same chain, one link shorter, has to convert; this shows that the refusal comes from the
    // depth and not from the long by reference at its end.
    platform::UniqueVariant once;
    EXPECT_EQ(A().VariantChangeType(once.get(), &middle, 0, type), S_OK) << "one reference is followed";
  }
}

TEST_F(VariantConversion, AnUnknownObjectStandsForNoValue) {
  ValueObject* object = ValueObject::WithLong(31);
  VARIANT source;
  A().VariantInit(&source);
  source.vt = VT_UNKNOWN;
  // Borrowed without a reference of its own, so the source is not cleared and the count stays at
  // the test's one.
  source.punkVal = object;
  // Not even when it has IDispatch too: only an object given as IDispatch is asked for its value.
  for (VARTYPE type : {VT_BSTR, VT_I4}) {
    SCOPED_TRACE(type);
    platform::UniqueVariant target;
    EXPECT_EQ(A().VariantChangeType(target.get(), &source, 0, type), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(target->vt, VT_EMPTY);
  }
  // Checked after the loop, so the two counts cover the attempts for both target types.
  EXPECT_EQ(object->refs(), 1u);
  EXPECT_EQ(object->valueReads(), 0);
  object->Release();
}

TEST_F(VariantConversion, TheDestinationsValueBeforeIsReleased) {
  ValueObject* held = ValueObject::WithLong(5);
  VARIANT destination;
  A().VariantInit(&destination);
  destination.vt = VT_DISPATCH;
  destination.pdispVal = held;
  // One reference is for the destination and one for the test, two in all. The conversion should
  // drop the first; without the second the object would be gone before refs() could be read.
  held->AddRef();
  VARIANT source;
  A().VariantInit(&source);
  source.vt = VT_I4;
  source.lVal = 8;
  ASSERT_EQ(A().VariantChangeType(&destination, &source, 0, VT_BSTR), S_OK);
  EXPECT_EQ(held->refs(), 1u) << "the object the destination held is released";
  EXPECT_EQ(Text(destination.bstrVal), u"8");
  // The destination now owns the new string, so this frees the string and no longer touches the
  // object.
  A().VariantClear(&destination);
  held->Release();
}

// An object whose value is itself has no value to convert: the reading stops.
TEST_F(VariantConversion, AnObjectWhoseValueIsItselfIsRefused) {
#ifdef _WIN32
  // Leaves the test at this point, so on Windows the rest is compiled but not run.
  GTEST_SKIP() << "Wine's conversion asks the object for its value until the stack runs out";
#endif
  ValueObject* object = ValueObject::Make();
  // The object's value becomes the object itself, so each reading of the value leads to another
  // object to read, without end unless the conversion gives up.
  object->value().vt = VT_DISPATCH;
  object->value().pdispVal = object;  // no reference of its own: the test holds the one there is
  VARIANT source;
  A().VariantInit(&source);
  source.vt = VT_DISPATCH;
  source.pdispVal = object;
  platform::UniqueVariant target;
  // Which failure differs between the platforms.
  EXPECT_TRUE(FAILED(A().VariantChangeType(target.get(), &source, 0, VT_I4)));
  EXPECT_EQ(target->vt, VT_EMPTY);
  EXPECT_EQ(object->refs(), 1u);
  // Empties the value without releasing anything, as VariantClear would do, because this pointer
  // was never counted. It comes before the final Release so that the object no longer refers to
  // itself when it goes.
  A().VariantInit(&object->value());
  object->Release();
}

}  // namespace
}  // namespace tessarine::testing
