// Invocation through type information in the POSIX form: the arguments are checked against the
// member's declared parameters and converted to their types, then the member is called through
// the object's call table by one of a small set of typed call shapes.
#include <array>
#include <utility>

#include "../automation.h"
#include "type_information.h"

namespace tessarine::platform::posix {
namespace {

constexpr UINT kMaxInputs = 4;

// Reads the converted argument as the C++ type of its declared parameter.
template <typename T>
T ArgumentAs(const VARIANT& value) noexcept;
template <>
LONG ArgumentAs<LONG>(const VARIANT& value) noexcept {
  return value.lVal;
}
template <>
BSTR ArgumentAs<BSTR>(const VARIANT& value) noexcept {
  return value.bstrVal;
}

template <typename T>
constexpr VARTYPE kTypeOf = VT_EMPTY;
template <>
constexpr VARTYPE kTypeOf<LONG> = VT_I4;
template <>
constexpr VARTYPE kTypeOf<BSTR> = VT_BSTR;

// One call shape: HRESULT method(In..., Out*), found at `slot` of the object's call table.
template <typename Out, typename... In>
struct Shape {
  template <std::size_t... I>
  static HRESULT Call(void* instance, USHORT slot, const VARIANT* arguments, Out* out,
                      std::index_sequence<I...>) noexcept {
    using Method = HRESULT (*)(void*, In..., Out*);
    void* const* callTable = *static_cast<void* const* const*>(instance);
    auto method = reinterpret_cast<Method>(callTable[slot]);
    return method(instance, ArgumentAs<In>(arguments[I])..., out);
  }

  static bool Matches(const FunctionRecord& f) noexcept {
    constexpr VARTYPE inputs[] = {kTypeOf<In>..., VT_EMPTY};
    if (f.parameters.size() != sizeof...(In) + 1) return false;
    for (std::size_t i = 0; i < sizeof...(In); ++i) {
      const ParameterRecord& p = f.parameters[i];
      if (p.byPointer || p.type != inputs[i] || (p.flags & PARAMFLAG_FOUT)) return false;
    }
    const ParameterRecord& last = f.parameters[sizeof...(In)];
    return last.byPointer && last.type == kTypeOf<Out> && (last.flags & PARAMFLAG_FRETVAL);
  }

  static HRESULT Run(void* instance, USHORT slot, const VARIANT* arguments, VARIANT* result) noexcept {
    Out out{};
    const HRESULT hr = Call(instance, slot, arguments, &out, std::index_sequence_for<In...>{});
    if (FAILED(hr)) return hr;
    if (result != nullptr) {
      automation().VariantInit(result);
      result->vt = kTypeOf<Out>;
      if constexpr (kTypeOf<Out> == VT_BSTR) {
        result->bstrVal = out;
      } else {
        result->lVal = out;
      }
    } else if constexpr (kTypeOf<Out> == VT_BSTR) {
      automation().SysFreeString(out);
    }
    return hr;
  }
};

struct CallShape {
  bool (*matches)(const FunctionRecord&) noexcept;
  HRESULT (*run)(void* instance, USHORT slot, const VARIANT* arguments, VARIANT* result) noexcept;
};

template <typename Out, typename... In>
constexpr CallShape kShape = {&Shape<Out, In...>::Matches, &Shape<Out, In...>::Run};

// The signatures of the component's members.
constexpr CallShape kShapes[] = {
    kShape<LONG>,
    kShape<BSTR>,
    kShape<BSTR, LONG>,
    kShape<BSTR, BSTR>,
    kShape<LONG, BSTR, BSTR>,
    kShape<LONG, BSTR, BSTR, BSTR>,
};

// Scratch copies of the converted arguments, cleared on every way out.
class ConvertedArguments {
 public:
  ConvertedArguments() noexcept {
    for (VARIANT& v : values_) automation().VariantInit(&v);
  }
  ~ConvertedArguments() {
    for (UINT i = 0; i < kMaxInputs; ++i) {
      if (!borrowed_[i]) automation().VariantClear(&values_[i]);
    }
  }
  // An argument that already has the parameter's type is passed as it is, not copied: an input
  // value stays the caller's for the whole call (a long string is not duplicated).
  void Borrow(UINT i, const VARIANT& argument) noexcept {
    values_[i] = argument;
    borrowed_[i] = true;
  }
  ConvertedArguments(const ConvertedArguments&) = delete;
  ConvertedArguments& operator=(const ConvertedArguments&) = delete;
  VARIANT* data() noexcept { return values_.data(); }
  VARIANT& operator[](UINT i) noexcept { return values_[i]; }

 private:
  std::array<VARIANT, kMaxInputs> values_;
  std::array<bool, kMaxInputs> borrowed_{};
};

// The argument for input parameter `index`: a named one that names it, else the next
// positional one. Null when there is none.
VARIANT* FindArgument(const DISPPARAMS& parameters, UINT index, UINT& positionalUsed,
                      UINT& blockIndex) noexcept {
  for (UINT n = 0; n < parameters.cNamedArgs; ++n) {
    if (parameters.rgdispidNamedArgs[n] == static_cast<DISPID>(index)) {
      blockIndex = n;
      return &parameters.rgvarg[n];
    }
  }
  const UINT positional = parameters.cArgs - parameters.cNamedArgs;
  if (positionalUsed >= positional) return nullptr;
  blockIndex = parameters.cArgs - 1 - positionalUsed++;
  return &parameters.rgvarg[blockIndex];
}

}  // namespace

HRESULT InvokeThroughCallTable(const FunctionRecord& function, void* instance, DISPPARAMS* parameters,
                               VARIANT* result, EXCEPINFO* exception, UINT* argumentError) noexcept {
  const CallShape* shape = nullptr;
  for (const CallShape& candidate : kShapes) {
    if (candidate.matches(function)) shape = &candidate;
  }
  if (shape == nullptr) return DISP_E_BADCALLEE;

  const UINT inputs = static_cast<UINT>(function.parameters.size()) - 1;
  if (parameters->cArgs > inputs) return DISP_E_BADPARAMCOUNT;
  if (parameters->cNamedArgs > parameters->cArgs) return E_INVALIDARG;
  if (parameters->cArgs > 0 && parameters->rgvarg == nullptr) return E_INVALIDARG;
  if (parameters->cNamedArgs > 0 && parameters->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  // A named argument must name one of the member's input parameters.
  for (UINT n = 0; n < parameters->cNamedArgs; ++n) {
    const DISPID id = parameters->rgdispidNamedArgs[n];
    if (id < 0 || static_cast<UINT>(id) >= inputs) {
      if (argumentError) *argumentError = n;
      return DISP_E_PARAMNOTFOUND;
    }
  }

  ConvertedArguments converted;
  UINT positionalUsed = 0;
  for (UINT i = 0; i < inputs; ++i) {
    UINT blockIndex = 0;
    VARIANT* argument = FindArgument(*parameters, i, positionalUsed, blockIndex);
    if (argument == nullptr) return DISP_E_BADPARAMCOUNT;  // too few: no parameter is optional
    if (argument->vt == function.parameters[i].type && (argument->vt & VT_BYREF) == 0) {
      converted.Borrow(i, *argument);
      continue;
    }
    // The conversion's own error is the call's: a number out of range is an overflow, not a
    // type mismatch, and a script reports it as such.
    const HRESULT hr = automation().VariantChangeType(&converted[i], argument, 0, function.parameters[i].type);
    if (FAILED(hr)) {
      if (argumentError) *argumentError = blockIndex;
      return hr;
    }
  }

  const HRESULT hr = shape->run(instance, function.slot, converted.data(), result);
  if (FAILED(hr)) {
    // A failing member is reported as an exception that carries its status result.
    if (exception != nullptr) {
      *exception = EXCEPINFO{};
      exception->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }
  return hr;
}

}  // namespace tessarine::platform::posix
