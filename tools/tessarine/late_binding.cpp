#include "late_binding.h"

namespace tessarine::tool {

HRESULT LateBound::Call(const char16_t* name, std::vector<Variant*> arguments, Variant& result,
                        std::string& error) noexcept {
  try {
    Wide member(name, name + std::char_traits<char16_t>::length(name));
    LPOLESTR names[] = {member.data()};
    DISPID id = 0;
    // Script hosts ask with locale 0; so does this client.
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) {
      error = "no member " + ToUtf8(member.data(), member.size()) + ": " + StatusText(hr);
      return hr;
    }
    std::vector<VARIANT> packed;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) packed.push_back((*it)->value());
    DISPPARAMS parameters{};
    parameters.rgvarg = packed.empty() ? nullptr : packed.data();
    parameters.cArgs = static_cast<UINT>(packed.size());
    EXCEPINFO exception{};
    UINT badArgument = 0;
    hr = object_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result.get(), &exception,
                         &badArgument);
    if (FAILED(hr)) {
      error = ToUtf8(member.data(), member.size()) + " failed: ";
      // A method's own failing result comes back as an exception that carries it (out of
      // memory, say): that result is what a person can read.
      const HRESULT reason = hr == DISP_E_EXCEPTION && FAILED(exception.scode) ? exception.scode : hr;
      error += exception.bstrDescription != nullptr ? ToUtf8(exception.bstrDescription) : StatusText(reason);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  } catch (...) {
    error = "out of memory";
    return E_OUTOFMEMORY;
  }
}

}  // namespace tessarine::tool
