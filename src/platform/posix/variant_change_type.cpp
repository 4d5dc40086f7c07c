// VariantChangeType of the POSIX form: the conversions that a script's arguments need. The
// source is read into one plain value (following a reference once, asking an object for its
// value property), and the value is written in the target type with the platform's rules:
// integers round half to even and fail with DISP_E_OVERFLOW out of range, booleans are -1 and
// 0 (as text "-1" and "0", or "True" and "False" when asked with VARIANT_ALPHABOOL), a null converts to
// nothing but a variant, and text converts to numbers by its numeric reading.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include <locale.h>

#include "com_types.h"
#include "oleauto_api.h"

namespace {

struct Value {
  enum Kind { Empty, Null, Signed, Unsigned, Real, Currency, Date, Boolean, String, Decimal } kind = Empty;
  std::int64_t i = 0;   // Signed; Currency in ten-thousandths
  std::uint64_t u = 0;  // Unsigned
  double d = 0;         // Real, Date
  bool b = false;       // Boolean; a negative Decimal
  BSTR s = nullptr;     // String (not owned)
  bool single = false;  // a Real that was a 4-byte float
  unsigned __int128 m = 0;  // Decimal: the whole number that the value is, times 10 to the scale
  int scale = 0;            // Decimal: 0 to 28
  bool bits = false;        // a Signed read from hexadecimal or octal text; `u` holds its bits
};

// The largest scale a decimal has: its value is its 96-bit whole number over 10 to the scale.
constexpr int kMaxDecimalScale = 28;

unsigned __int128 PowerOfTen(int exponent) noexcept {
  unsigned __int128 power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

constexpr int kMaxValueDepth = 4;

// A variant that is cleared when it goes: the value an object handed out.
struct HeldVariant {
  VARIANT v;
  HeldVariant() noexcept { VariantInit(&v); }
  ~HeldVariant() { VariantClear(&v); }
};

HRESULT ReadScalar(VARTYPE type, const void* p, Value& out) noexcept {
  switch (type) {
    case VT_EMPTY:
      out.kind = Value::Empty;
      return S_OK;
    case VT_NULL:
      out.kind = Value::Null;
      return S_OK;
    case VT_I1:
      out = {Value::Signed, *static_cast<const CHAR*>(p)};
      return S_OK;
    case VT_I2:
      out = {Value::Signed, *static_cast<const SHORT*>(p)};
      return S_OK;
    case VT_I4:
      out = {Value::Signed, *static_cast<const LONG*>(p)};
      return S_OK;
    case VT_INT:
      out = {Value::Signed, *static_cast<const INT*>(p)};
      return S_OK;
    case VT_I8:
      out = {Value::Signed, *static_cast<const LONGLONG*>(p)};
      return S_OK;
    // An error value (a missing argument among them) converts to nothing but itself.
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_UI1:
      out.kind = Value::Unsigned;
      out.u = *static_cast<const BYTE*>(p);
      return S_OK;
    case VT_UI2:
      out.kind = Value::Unsigned;
      out.u = *static_cast<const USHORT*>(p);
      return S_OK;
    case VT_UI4:
      out.kind = Value::Unsigned;
      out.u = *static_cast<const ULONG*>(p);
      return S_OK;
    case VT_UINT:
      out.kind = Value::Unsigned;
      out.u = *static_cast<const UINT*>(p);
      return S_OK;
    case VT_UI8:
      out.kind = Value::Unsigned;
      out.u = *static_cast<const ULONGLONG*>(p);
      return S_OK;
    case VT_R4:
      out.kind = Value::Real;
      out.d = *static_cast<const FLOAT*>(p);
      out.single = true;
      return S_OK;
    case VT_R8:
      out.kind = Value::Real;
      out.d = *static_cast<const DOUBLE*>(p);
      return S_OK;
    case VT_DATE:
      out.kind = Value::Date;
      out.d = *static_cast<const DATE*>(p);
      return S_OK;
    case VT_CY:
      out.kind = Value::Currency;
      out.i = static_cast<const CY*>(p)->int64;
      return S_OK;
    case VT_BOOL:
      out.kind = Value::Boolean;
      out.b = *static_cast<const VARIANT_BOOL*>(p) != 0;
      return S_OK;
    case VT_BSTR:
      out.kind = Value::String;
      out.s = *static_cast<const BSTR*>(p);
      return S_OK;
    case VT_DECIMAL: {
      // What a database field of the numeric kinds holds. One with a scale or a sign the type
      // does not have is no number.
      const auto& decimal = *static_cast<const DECIMAL*>(p);
      if (decimal.scale > kMaxDecimalScale || (decimal.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
      out.kind = Value::Decimal;
      out.m = (static_cast<unsigned __int128>(decimal.Hi32) << 64) | decimal.Lo64;
      out.scale = decimal.scale;
      out.b = (decimal.sign & DECIMAL_NEG) != 0;
      return S_OK;
    }
    case VT_UNKNOWN:
      return DISP_E_TYPEMISMATCH;  // only an IDispatch has a value property to stand for it
    default:
      return DISP_E_BADVARTYPE;
  }
}

// The value of a variant (`depth` counts the references and objects followed to it); a string
// that an object handed out is kept in `held`.
HRESULT Read(const VARIANT& source, USHORT flags, Value& out, HeldVariant& held, int depth) noexcept;

// The value that a reference refers to: a scalar, an object, or a variant that holds no
// further reference.
HRESULT ReadReference(const VARIANT& source, USHORT flags, Value& out, HeldVariant& held,
                      int depth) noexcept {
  const VARTYPE base = source.vt & ~VT_BYREF;
  if (source.byref == nullptr) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    // One reference is followed, as the platform follows it; a reference to one more is refused.
    if (source.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return Read(*source.pvarVal, flags, out, held, depth + 1);
  }
  if (base == VT_DISPATCH) {
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = *source.ppdispVal;
    return Read(object, flags, out, held, depth + 1);
  }
  return ReadScalar(base, source.byref, out);
}

// An object stands for the value of its value property. No object at all (a script's Nothing)
// has no type to convert from.
HRESULT ReadValueProperty(IDispatch* object, USHORT flags, Value& out, HeldVariant& held,
                          int depth) noexcept {
  if (object == nullptr) return DISP_E_BADVARTYPE;
  if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  HeldVariant result;
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                              &result.v, nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  hr = Read(result.v, flags, out, held, depth + 1);
  if (SUCCEEDED(hr) && out.kind == Value::String && out.s == result.v.bstrVal) {
    // The object's string must outlive this reading.
    VariantClear(&held.v);
    held.v = result.v;
    VariantInit(&result.v);
  }
  return hr;
}

HRESULT Read(const VARIANT& source, USHORT flags, Value& out, HeldVariant& held, int depth) noexcept {
  if (depth > kMaxValueDepth) return DISP_E_TYPEMISMATCH;
  const VARTYPE type = source.vt;
  if (type & VT_BYREF) return ReadReference(source, flags, out, held, depth);
  if (type == VT_DISPATCH) return ReadValueProperty(source.pdispVal, flags, out, held, depth);
  // A decimal fills the whole variant; every other value sits after the type.
  return ReadScalar(type, type == VT_DECIMAL ? static_cast<const void*>(&source.decVal) : &source.lVal, out);
}

// The C library reads and writes numbers in the calling thread's locale, which the host may have
// set to one with a decimal comma; the conversions here have rules of their own (a point, and
// commas between thousands), so the C library works in the "C" locale while they run.
class ClassicNumbers {
 public:
  ClassicNumbers() noexcept : previous_(Classic() ? uselocale(Classic()) : nullptr) {}
  ~ClassicNumbers() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  static locale_t Classic() noexcept {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    return classic;
  }
  locale_t previous_;
};

bool IsSpace(OLECHAR c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool EqualsIgnoringCase(BSTR text, UINT length, const char* word) noexcept {
  UINT i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= length) return false;
    OLECHAR c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<OLECHAR>(c - u'A' + u'a');
    if (c != static_cast<OLECHAR>(word[i])) return false;
  }
  return i == length;
}

// The value of a hexadecimal digit; -1 for any other character.
int DigitValue(OLECHAR c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Text from `begin` to `end` that begins with &H or &O: its hexadecimal or octal digits.
HRESULT ParseRadixNumber(BSTR text, UINT begin, UINT end, Value& out) noexcept {
  const OLECHAR radixChar = text[begin + 1];
  const int radix = (radixChar == u'H' || radixChar == u'h')   ? 16
                    : (radixChar == u'O' || radixChar == u'o') ? 8
                                                               : 0;
  if (radix == 0) return DISP_E_TYPEMISMATCH;
  std::uint64_t value = 0;
  for (UINT i = begin + 2; i < end; ++i) {
    const int digit = DigitValue(text[i]);
    if (digit < 0 || digit >= radix) return DISP_E_TYPEMISMATCH;
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return DISP_E_OVERFLOW;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
  }
  // An integer takes the bits in its own width (WriteInteger); any other type takes up to 16
  // bits as a 16-bit signed value and up to 32 as a 32-bit one.
  out.kind = Value::Signed;
  out.bits = true;
  out.u = value;
  if (value <= 0xFFFF)
    out.i = static_cast<std::int16_t>(value);
  else if (value <= 0xFFFFFFFFu)
    out.i = static_cast<std::int32_t>(value);
  else
    out.i = static_cast<std::int64_t>(value);
  return S_OK;
}

// Decimal text from `begin` to `end` as the C library reads numbers: its digits, signs, point
// and exponent mark, without the thousands commas. False when the text is no number; `whole`
// tells whether it has neither a point nor an exponent.
bool ToClassicNumberText(BSTR text, UINT begin, UINT end, std::string& ascii, bool& whole) noexcept {
  bool digits = false;
  bool seenPoint = false;
  bool seenExponent = false;
  for (UINT i = begin; i < end; ++i) {
    const OLECHAR c = text[i];
    if (c >= u'0' && c <= u'9') {
      digits = true;
      ascii.push_back(static_cast<char>(c));
    } else if ((c == u'+' || c == u'-') && (i == begin || (seenExponent && (ascii.back() == 'e')))) {
      ascii.push_back(static_cast<char>(c));
    } else if (c == u',' && !seenPoint && !seenExponent && digits) {
      continue;
    } else if (c == u'.' && !seenPoint && !seenExponent) {
      seenPoint = true;
      ascii.push_back('.');
    } else if ((c == u'e' || c == u'E') && digits && !seenExponent) {
      seenExponent = true;
      ascii.push_back('e');
    } else {
      return false;
    }
  }
  if (!digits || ascii.back() == 'e' || ascii.back() == '+' || ascii.back() == '-') return false;
  whole = !seenPoint && !seenExponent;
  return true;
}

// The number that ToClassicNumberText's text is: a whole one that fits 64 bits as an integer,
// any other as a double.
HRESULT ReadClassicNumber(const std::string& ascii, bool whole, Value& out) noexcept {
  const ClassicNumbers classic;
  char* end = nullptr;
  if (whole) {
    errno = 0;
    const long long integer = std::strtoll(ascii.c_str(), &end, 10);
    if (errno == 0 && *end == 0) {
      out.kind = Value::Signed;
      out.i = integer;
      return S_OK;
    }
  }
  const double real = std::strtod(ascii.c_str(), &end);
  if (*end != 0) return DISP_E_TYPEMISMATCH;
  if (std::isinf(real)) return DISP_E_OVERFLOW;
  out.kind = Value::Real;
  out.d = real;
  return S_OK;
}

// The numeric reading of a text: blanks around, a sign, digits with thousands commas, a
// fraction, an exponent; or &H / &O followed by hexadecimal or octal digits.
HRESULT ParseNumber(BSTR text, Value& out) noexcept {
  UINT end = SysStringLen(text);
  UINT begin = 0;
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  if (begin == end) return DISP_E_TYPEMISMATCH;
  if (end - begin > 2 && text[begin] == u'&') return ParseRadixNumber(text, begin, end, out);
  std::string ascii;
  bool whole = false;
  if (!ToClassicNumberText(text, begin, end, ascii, whole)) return DISP_E_TYPEMISMATCH;
  return ReadClassicNumber(ascii, whole, out);
}

// Text reads as a boolean by its name, else by its number.
HRESULT StringToBoolean(BSTR text, bool& out) noexcept {
  const UINT length = SysStringLen(text);
  if (EqualsIgnoringCase(text, length, "true")) {
    out = true;
    return S_OK;
  }
  if (EqualsIgnoringCase(text, length, "false")) {
    out = false;
    return S_OK;
  }
  Value number;
  HRESULT hr = ParseNumber(text, number);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  out = number.kind == Value::Signed ? number.i != 0 : number.d != 0;
  return S_OK;
}

// Every value that has a number, as a number: text by its reading, booleans as -1 and 0.
HRESULT AsNumber(const Value& in, Value& out) noexcept {
  switch (in.kind) {
    case Value::Empty:
      out = {Value::Signed, 0};
      return S_OK;
    case Value::Null:
      return DISP_E_TYPEMISMATCH;
    case Value::Boolean:
      out = {Value::Signed, in.b ? -1 : 0};
      return S_OK;
    case Value::String:
      return ParseNumber(in.s, out);
    default:
      out = in;
      return S_OK;
  }
}

HRESULT ToReal(const Value& in, double& out) noexcept {
  Value n;
  if (HRESULT hr = AsNumber(in, n); FAILED(hr)) return hr;
  switch (n.kind) {
    case Value::Signed:
      out = static_cast<double>(n.i);
      break;
    case Value::Unsigned:
      out = static_cast<double>(n.u);
      break;
    case Value::Currency:
      out = static_cast<double>(n.i) / 10000.0;
      break;
    case Value::Decimal: {
      const long double magnitude =
          static_cast<long double>(n.m) / static_cast<long double>(PowerOfTen(n.scale));
      out = static_cast<double>(n.b ? -magnitude : magnitude);
      break;
    }
    default:
      out = n.d;
      break;
  }
  return S_OK;
}

// A whole number within [low, high]; reals and currency round half to even.
HRESULT ToInteger(const Value& in, long double low, long double high, long double& out) noexcept {
  Value n;
  if (HRESULT hr = AsNumber(in, n); FAILED(hr)) return hr;
  long double value = 0;
  switch (n.kind) {
    case Value::Signed:
      value = static_cast<long double>(n.i);
      break;
    case Value::Unsigned:
      value = static_cast<long double>(n.u);
      break;
    case Value::Currency:
      value = std::nearbyint(static_cast<long double>(n.i) / 10000.0L);
      break;
    case Value::Decimal: {
      // Rounded exactly, half to even; a whole part beyond 64 bits is out of every range anyway.
      const unsigned __int128 power = PowerOfTen(n.scale);
      unsigned __int128 whole = n.m / power;
      const unsigned __int128 rest = n.m % power;
      if (rest * 2 > power || (rest * 2 == power && (whole & 1) != 0)) ++whole;
      value = static_cast<long double>(whole);
      if (n.b) value = -value;
      break;
    }
    default:
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      value = std::nearbyint(static_cast<long double>(n.d));
      break;
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  out = value;
  return S_OK;
}

BSTR Ascii(const char* text) noexcept {
  OLECHAR wide[96];
  UINT n = 0;
  while (text[n] != 0 && n < 95) {
    wide[n] = static_cast<OLECHAR>(text[n]);
    ++n;
  }
  return SysAllocStringLen(wide, n);
}

// A decimal's digits in full: no exponent, no trailing zeros after the point, no sign on zero.
void FormatDecimal(const Value& in, char* buffer) noexcept {
  char digits[40];
  int count = 0;
  for (unsigned __int128 rest = in.m; rest != 0 || count <= in.scale; rest /= 10)
    digits[count++] = static_cast<char>('0' + static_cast<int>(rest % 10));
  // digits[] holds the number backwards, with at least one digit before the point.
  int last = 0;  // the lowest digit written
  while (last < in.scale && digits[last] == '0') ++last;
  char* out = buffer;
  if (in.b && in.m != 0) *out++ = '-';
  for (int k = count - 1; k >= last; --k) {
    if (k == in.scale - 1) *out++ = '.';
    *out++ = digits[k];
  }
  *out = 0;
}

void FormatDate(double date, char* buffer, std::size_t size) noexcept {
  // Days since 30 December 1899; the fraction, taken without its sign, is the time of day.
  const double whole = std::trunc(date);
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  long long days = static_cast<long long>(whole);
  // A time that rounds up to midnight is the next day's, before the epoch too: the day count
  // of 29 December 1899 is -1, and the next day's is 0.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  // Civil date from a day count (days since 1 March of year 0).
  long long z = days - 25569 + 719468;  // 25569: 1 January 1970
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const char* half = hour < 12 ? "AM" : "PM";
  // Which parts show follows the value as given: a time of day alone, a date with no fraction
  // alone, else both (a fraction that rounds to midnight still shows as 12:00:00 AM).
  if (whole == 0) {
    std::snprintf(buffer, size, "%d:%02d:%02d %s", hour12, minute, second, half);
  } else if (date == whole) {
    std::snprintf(buffer, size, "%lld/%lld/%lld", month, day, year);
  } else {
    std::snprintf(buffer, size, "%lld/%lld/%lld %d:%02d:%02d %s", month, day, year, hour12, minute, second,
                  half);
  }
}

// A double with the 15 digits it holds, a float with its 7. A negative zero is written as zero:
// the platform's text of a number never reads "-0".
void FormatReal(const Value& in, char* buffer, std::size_t size) noexcept {
  const ClassicNumbers classic;
  std::snprintf(buffer, size, in.single ? "%.7G" : "%.15G", in.d == 0 ? 0.0 : in.d);
}

// Currency (in ten-thousandths): the whole part, then the fraction without its trailing zeros.
void FormatCurrency(std::int64_t value, char* buffer, std::size_t size) noexcept {
  const std::int64_t whole = value / 10000;
  std::int64_t fraction = value % 10000;
  const bool negative = value < 0;
  if (fraction < 0) fraction = -fraction;
  // A whole part of 0 has no sign of its own to show that the value is negative.
  int n =
      std::snprintf(buffer, size, "%s%lld", negative && whole == 0 ? "-" : "", static_cast<long long>(whole));
  if (fraction != 0) {
    n += std::snprintf(buffer + n, size - static_cast<std::size_t>(n), ".%04lld",
                       static_cast<long long>(fraction));
    while (buffer[n - 1] == '0') buffer[--n] = 0;
  }
}

HRESULT ToString(const Value& in, USHORT flags, BSTR& out) noexcept {
  char buffer[128];
  switch (in.kind) {
    case Value::Empty:
      out = SysAllocStringLen(nullptr, 0);
      break;
    case Value::Null:
      return DISP_E_TYPEMISMATCH;
    case Value::String:
      out = SysAllocStringLen(in.s, SysStringLen(in.s));
      break;
    case Value::Boolean:
      out = (flags & VARIANT_ALPHABOOL) ? Ascii(in.b ? "True" : "False") : Ascii(in.b ? "-1" : "0");
      break;
    case Value::Signed:
      std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(in.i));
      out = Ascii(buffer);
      break;
    case Value::Unsigned:
      std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(in.u));
      out = Ascii(buffer);
      break;
    case Value::Real:
      FormatReal(in, buffer, sizeof(buffer));
      out = Ascii(buffer);
      break;
    case Value::Currency:
      FormatCurrency(in.i, buffer, sizeof(buffer));
      out = Ascii(buffer);
      break;
    case Value::Decimal:
      FormatDecimal(in, buffer);
      out = Ascii(buffer);
      break;
    case Value::Date:
      // Only the dates the platform can show (years 100 to 9999) have a text; NaN has none.
      if (!(in.d >= -657434.0 && in.d < 2958466.0)) return E_INVALIDARG;
      FormatDate(in.d, buffer, sizeof(buffer));
      out = Ascii(buffer);
      break;
  }
  return out ? S_OK : E_OUTOFMEMORY;
}

template <typename T>
HRESULT WriteInteger(const Value& in, T& field) noexcept {
  // Hexadecimal and octal text is the integer's bits: "&HFFFF" is -1 as a short and 65535 as a
  // long, as the platform reads it.
  if (in.kind == Value::String) {
    Value number;
    if (ParseNumber(in.s, number) == S_OK && number.bits) {
      using Bits = std::make_unsigned_t<T>;
      if (number.u > std::numeric_limits<Bits>::max()) return DISP_E_OVERFLOW;
      field = static_cast<T>(static_cast<Bits>(number.u));
      return S_OK;
    }
  }
  long double value = 0;
  HRESULT hr = ToInteger(in, static_cast<long double>(std::numeric_limits<T>::min()),
                         static_cast<long double>(std::numeric_limits<T>::max()), value);
  if (SUCCEEDED(hr)) field = static_cast<T>(value);
  return hr;
}

// Booleans make unsigned integers all ones, as the platform's conversions do.
template <typename T>
HRESULT WriteUnsigned(const Value& in, T& field) noexcept {
  if (in.kind == Value::Boolean) {
    field = in.b ? std::numeric_limits<T>::max() : 0;
    return S_OK;
  }
  return WriteInteger(in, field);
}

// A float: a double beyond a float's range overflows, an infinite one stays infinite.
HRESULT WriteSingle(const Value& in, FLOAT& field) noexcept {
  double d = 0;
  HRESULT hr = ToReal(in, d);
  if (SUCCEEDED(hr) && std::fabs(d) > std::numeric_limits<float>::max() && !std::isinf(d))
    hr = DISP_E_OVERFLOW;
  if (SUCCEEDED(hr)) field = static_cast<float>(d);
  return hr;
}

// A date from a number (text is no date here), within the dates the platform can show: years
// 100 to 9999.
HRESULT WriteDate(const Value& in, DATE& field) noexcept {
  if (in.kind == Value::String) return DISP_E_TYPEMISMATCH;
  HRESULT hr = in.kind == Value::Date ? (field = in.d, S_OK) : ToReal(in, field);
  if (SUCCEEDED(hr) && (field < -657434.0 || field >= 2958466.0)) hr = DISP_E_OVERFLOW;
  return hr;
}

// Currency: ten-thousandths, rounded half to even, within 64 bits.
HRESULT WriteCurrency(const Value& in, CY& field) noexcept {
  if (in.kind == Value::Currency) {
    field.int64 = in.i;
    return S_OK;
  }
  double d = 0;
  HRESULT hr = ToReal(in, d);
  if (FAILED(hr)) return hr;
  const long double scaled = std::nearbyint(static_cast<long double>(d) * 10000.0L);
  if (!(scaled >= -9223372036854775807.0L && scaled <= 9223372036854775807.0L)) return DISP_E_OVERFLOW;
  field.int64 = static_cast<std::int64_t>(scaled);
  return S_OK;
}

// A boolean: text by its name or number, any other value true when its number is not 0.
HRESULT WriteBoolean(const Value& in, VARIANT_BOOL& field) noexcept {
  bool b = false;
  HRESULT hr = S_OK;
  if (in.kind == Value::String) {
    hr = StringToBoolean(in.s, b);
  } else if (in.kind == Value::Boolean) {
    b = in.b;
  } else {
    double d = 0;
    hr = ToReal(in, d);
    b = d != 0;
  }
  if (SUCCEEDED(hr)) field = b ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT Write(const Value& in, USHORT flags, VARTYPE type, VARIANT& out) noexcept {
  out.vt = type;
  switch (type) {
    case VT_EMPTY:
      return S_OK;
    case VT_NULL:
      return in.kind == Value::Null ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_I1:
      return WriteInteger(in, out.cVal);
    case VT_I2:
      return WriteInteger(in, out.iVal);
    case VT_I4:
      return WriteInteger(in, out.lVal);
    case VT_INT:
      return WriteInteger(in, out.intVal);
    case VT_I8:
      return WriteInteger(in, out.llVal);
    case VT_UI1:
      return WriteUnsigned(in, out.bVal);
    case VT_UI2:
      return WriteUnsigned(in, out.uiVal);
    case VT_UI4:
      return WriteUnsigned(in, out.ulVal);
    case VT_UINT:
      return WriteUnsigned(in, out.uintVal);
    case VT_UI8:
      return WriteUnsigned(in, out.ullVal);
    case VT_R4:
      return WriteSingle(in, out.fltVal);
    case VT_R8:
      return ToReal(in, out.dblVal);
    case VT_DATE:
      return WriteDate(in, out.date);
    case VT_CY:
      return WriteCurrency(in, out.cyVal);
    case VT_BOOL:
      return WriteBoolean(in, out.boolVal);
    case VT_BSTR:
      return ToString(in, flags, out.bstrVal);
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE type) noexcept {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (source->vt == type) {
    if (destination == source) return S_OK;
    return VariantCopy(destination, source);
  }
  // Objects to objects: by query, not by value.
  if (type == VT_DISPATCH || type == VT_UNKNOWN) {
    const VARIANT* object = source;
    if (object->vt == (VT_BYREF | VT_VARIANT)) object = object->pvarVal;
    if (object == nullptr) return E_INVALIDARG;
    if (object->vt != VT_DISPATCH && object->vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    if (object->punkVal == nullptr) return DISP_E_TYPEMISMATCH;
    void* result = nullptr;
    HRESULT hr = object->punkVal->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    VariantClear(destination);
    destination->vt = type;
    destination->punkVal = static_cast<IUnknown*>(result);
    return S_OK;
  }
  HeldVariant held;
  Value value;
  HRESULT hr = Read(*source, flags, value, held, 0);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  hr = Write(value, flags, type, converted);
  if (FAILED(hr)) return hr;
  // Only now: the source may be the destination.
  VariantClear(destination);
  *destination = converted;
  return S_OK;
}
