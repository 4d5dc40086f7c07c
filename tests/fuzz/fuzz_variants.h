// Parameter blocks and variants built from fuzz input: any count of arguments and named
// arguments, values of every scalar type with any bits, strings of any code units, values by
// reference (to a scalar, a string or another variant; two arguments may refer to one), arrays,
// objects whose value property answers another such value, and types no conversion knows. The
// builder owns all of it and clears it at the end, as a caller would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "double/value_object.h"
#include "platform/automation.h"
#include "platform/win_types.h"

namespace tessarine::fuzzing {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), end_(data + size) {}
  std::uint8_t Byte() { return data_ < end_ ? *data_++ : 0; }
  void Bytes(void* out, std::size_t count) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) o[i] = Byte();
  }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    Bytes(&w, sizeof w);
    return w;
  }
  bool Empty() const { return data_ >= end_; }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* end_;
};

using testing::ValueObject;

class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() {
    for (VARIANT& v : values_) platform::automation().VariantClear(&v);
    for (VARIANT& v : referents_) platform::automation().VariantClear(&v);
    for (BSTR s : strings_) platform::automation().SysFreeString(s);
    for (void* block : arrays_) std::free(block);
    for (ValueObject* object : objectRefs_)
      if (object != nullptr) object->Release();
  }

  // Fills `params` with up to `maxArgs` arguments and up to two named-argument DISPIDs.
  void Build(Input& in, DISPPARAMS& params, unsigned maxArgs) {
    const unsigned count = in.Byte() % (maxArgs + 1);
    values_.resize(count);
    for (VARIANT& v : values_) Fill(in, v, 0);
    const unsigned named = in.Byte() % 3;
    for (unsigned i = 0; i < named; ++i) {
      const std::uint8_t pick = in.Byte();
      // Mostly the name of a property's value or of one of the first parameters (the names a
      // caller gets from GetIDsOfNames), else any DISPID.
      named_.push_back(pick < 160   ? DISPID_PROPERTYPUT
                       : pick < 200 ? static_cast<DISPID>(pick % 4)
                                    : static_cast<DISPID>(in.Word()));
    }
    params.rgvarg = values_.empty() ? nullptr : values_.data();
    params.cArgs = count;
    params.rgdispidNamedArgs = named_.empty() ? nullptr : named_.data();
    params.cNamedArgs = static_cast<UINT>(named_.size());
  }

 private:
  BSTR String(Input& in) {
    const unsigned length = in.Byte() % 24;
    std::vector<OLECHAR> units(length);
    for (OLECHAR& u : units) {
      const std::uint8_t b = in.Byte();
      // Mostly printable text, sometimes any code unit (surrogates and zeros included).
      u = b < 0xE0 ? static_cast<OLECHAR>(0x20 + (b % 0x5F)) : static_cast<OLECHAR>(in.Word() & 0xFFFF);
    }
    BSTR s = platform::automation().SysAllocStringLen(units.data(), length);
    return s;
  }

  void Fill(Input& in, VARIANT& v, int depth) {
    static constexpr VARTYPE kScalars[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8,   VT_CY,
                                           VT_DATE,  VT_BOOL, VT_ERROR, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                                           VT_I8,    VT_UI8,  VT_INT, VT_UINT};
    platform::automation().VariantInit(&v);
    const std::uint8_t raw = in.Byte();
    if (raw >= 232) {
      FillOther(in, v, depth, raw - 232);
      return;
    }
    const std::uint8_t kind = raw % 24;
    if (kind < 18) {
      in.Bytes(&v.llVal, sizeof v.llVal);
      v.vt = kScalars[kind];
    } else if (kind == 18 || kind == 19) {
      v.vt = VT_BSTR;
      v.bstrVal = kind == 18 ? String(in) : nullptr;  // a null string counts as empty
    } else if (kind == 20) {
      v.vt = in.Byte() & 1 ? VT_DISPATCH : VT_UNKNOWN;
      v.punkVal = nullptr;
    } else if (kind == 21) {
      scalars_.emplace_back();
      in.Bytes(&scalars_.back(), sizeof(LONGLONG));
      v.vt = static_cast<VARTYPE>(VT_BYREF | (in.Byte() & 1 ? VT_I4 : VT_R8));
      v.byref = &scalars_.back();
    } else if (kind == 22) {
      strings_.push_back(String(in));
      v.vt = VT_BYREF | VT_BSTR;
      v.pbstrVal = &strings_.back();
    } else if (depth == 0 && !referents_.empty() && in.Byte() < 64) {
      // An argument that refers to the same variable as an earlier one, as a script's
      // `o.Call x, x` passes them.
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = &referents_[in.Byte() % referents_.size()];
    } else {
      referents_.emplace_back();
      VARIANT& target = referents_.back();
      if (depth < 2) {
        Fill(in, target, depth + 1);
      } else {
        platform::automation().VariantInit(&target);
      }
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = &target;
    }
  }

  // The shapes that came later, picked by the highest kind bytes: arrays, objects, decimals
  // of any bits and types that no conversion knows.
  void FillOther(Input& in, VARIANT& v, int depth, unsigned pick) {
    static constexpr VARTYPE kArrayElements[] = {VT_VARIANT, VT_BSTR, VT_UI1, VT_I4, VT_DISPATCH};
    // Types whose value carries no pointer, so any bits are safe to pass (a decimal's fill the
    // whole variant but its type).
    static constexpr VARTYPE kUnknownTypes[] = {VT_VARIANT, VT_DECIMAL, 15, VT_VOID, VT_HRESULT, 64, 0x7F, 0xFFF};
    switch (pick % 4) {
      case 0: {
        // An array the component must refuse without reading it: its descriptor is one byte,
        // so any read of it shows under AddressSanitizer.
        const VARTYPE element = kArrayElements[in.Byte() % 5];
        auto* descriptor = static_cast<SAFEARRAY*>(std::malloc(1));
        arrays_.push_back(descriptor);
        if (in.Byte() & 1) {
          arrayRefs_.push_back(descriptor);
          v.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element);
          v.byref = &arrayRefs_.back();
        } else {
          v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
          v.parray = descriptor;
        }
        break;
      }
      case 1:
      case 2: {
        // An object whose value property answers a value of the input; by value or by
        // reference to the variable that holds it.
        ValueObject* object = ValueObject::Make();
        if (depth < 2) {
          Fill(in, object->value(), depth + 1);
        } else {
          object->value().vt = VT_I4;
          object->value().lVal = static_cast<LONG>(in.Word());
        }
        if (in.Byte() < 32) object->FailValue();
        if (pick % 4 == 1) {
          v.vt = VT_DISPATCH;
          v.pdispVal = object;
        } else {
          objectRefs_.push_back(object);  // the slot keeps the reference; cleared at the end
          v.vt = VT_BYREF | VT_DISPATCH;
          v.ppdispVal = reinterpret_cast<IDispatch**>(&objectRefs_.back());
        }
        break;
      }
      default:
        in.Bytes(&v, sizeof v);
        v.vt = kUnknownTypes[in.Byte() % 8];
        break;
    }
  }

  std::vector<VARIANT> values_;
  std::deque<VARIANT> referents_;  // stable addresses for values by reference
  std::deque<LONGLONG> scalars_;
  std::deque<BSTR> strings_;
  std::vector<DISPID> named_;
  std::vector<void*> arrays_;
  std::deque<SAFEARRAY*> arrayRefs_;
  std::deque<ValueObject*> objectRefs_;
};

}  // namespace tessarine::fuzzing
