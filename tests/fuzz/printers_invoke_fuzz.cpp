// Printers' late-bound Invoke through the type information of its registered type library (the
// POSIX type-information service), with any member, flags, parameter block and variants, over
// the spooler double. After each call: a result of the documented set, the argument named on a
// refusal in range, a failing member reported with its status, the caller's parameter block as
// it was (the arguments are converted into copies), every spooler handle closed and, once the
// object is released, the module lock count as before.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "automation/interfaces.h"
#include "double/call_log.h"
#include "double/registry_double.h"
#include "double/profile_double.h"
#include "double/spooler_double.h"
#include "fuzz_variants.h"
#include "module/entry_points.h"
#include "module/module_state.h"
#include "platform/automation.h"
#include "platform/module_image.h"
#include "platform/services.h"
#include "platform/type_libraries.h"

#ifndef TESSARINE_MODULE_FILE
#error "the build names the module's file"
#endif

using namespace tessarine;

namespace {

struct World {
  testing::CallLog log;
  testing::SpoolerDouble spooler{log};
  testing::ProfileDouble profile{log};
  testing::CallLog registryLog;
  testing::RegistryDouble registry{registryLog};
  platform::Services services;
  std::optional<platform::ScopedServices> use;  // for the whole run
  IClassFactory* factory = nullptr;
};

World* world = nullptr;

bool Documented(HRESULT hr) {
  switch (hr) {
    case S_OK: case E_INVALIDARG: case E_OUTOFMEMORY: case DISP_E_MEMBERNOTFOUND: case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTFOUND: case DISP_E_TYPEMISMATCH: case DISP_E_EXCEPTION: case DISP_E_OVERFLOW:
    case DISP_E_BADVARTYPE:
      return true;
    default:
      return false;
  }
}

constexpr DISPID kMembers[] = {DISPID_GetList, DISPID_SendHexEncodedDataToPrinter, DISPID_GetErrorString,
                               DISPID_ConvertTextStreamSourcedDataToHexEncodedData,
                               DISPID_SendTextStreamSourcedDataToPrinter};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World;
  world->spooler.printers = {{u"Alpha", 0x4, false}, {u"Beta", 0, false}};
  world->profile.SetDevice(u"Alpha,winspool,Ne00:");
  world->services.spooler = &world->spooler;
  world->services.profile = &world->profile;
  world->services.registry = &world->registry;
  world->use.emplace(world->services);

  std::vector<WCHAR> path;
  for (const char* p = TESSARINE_MODULE_FILE; *p; ++p) path.push_back(static_cast<WCHAR>(*p));
  path.push_back(0);
  module::Start();
  HMODULE image = platform::moduleImage().LoadLibraryExW(path.data(), nullptr, 0);
  if (image == nullptr) std::abort();
  module::SetInstance(static_cast<HINSTANCE>(image));
  ITypeLib* library = nullptr;
  if (platform::typeLibraries().LoadTypeLib(path.data(), &library) != S_OK) std::abort();
  if (platform::typeLibraries().RegisterTypeLib(library, path.data(), nullptr) != S_OK) std::abort();
  library->Release();
  if (module::GetClassObject(CLSID_Printers, IID_IClassFactory, reinterpret_cast<void**>(&world->factory)) != S_OK)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const LONG locks = module::LockCount();
  IDispatch* object = nullptr;
  if (world->factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)) != S_OK) std::abort();

  const unsigned calls = 1 + in.Byte() % 3;
  for (unsigned call = 0; call < calls && !in.Empty(); ++call) {
    const std::uint8_t pick = in.Byte();
    // About 15 picks in 16 name a member the object has; the rest try any DISPID at all.
    const DISPID member = pick < 240 ? kMembers[pick % 5] : static_cast<DISPID>(in.Word());
    const WORD flags = static_cast<WORD>(in.Byte() & 0x0F);
    const std::uint8_t shape = in.Byte();
    fuzzing::Arguments arguments;
    DISPPARAMS params{};
    arguments.Build(in, params, 4);
    const std::vector<VARIANT> before(params.rgvarg, params.rgvarg + params.cArgs);
    VARIANT result;
    platform::automation().VariantInit(&result);
    UINT argError = 0xFFFFFFFFu;
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(member, IID_NULL, 0x0409, flags, (shape & 1) ? nullptr : &params,
                                      (shape & 2) ? nullptr : &result, (shape & 4) ? nullptr : &exception, &argError);
    if (!Documented(hr)) std::abort();
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW ||
         hr == DISP_E_BADVARTYPE) &&
        argError >= params.cArgs)
      std::abort();
    if (hr == DISP_E_EXCEPTION && !(shape & 4) && SUCCEEDED(exception.scode)) std::abort();
    if (hr == S_OK && !(shape & 2) && result.vt != VT_BSTR && result.vt != VT_I4) std::abort();
    if (params.cArgs != 0 && std::memcmp(before.data(), params.rgvarg, params.cArgs * sizeof(VARIANT)) != 0)
      std::abort();
    platform::automation().VariantClear(&result);
    platform::automation().SysFreeString(exception.bstrSource);
    platform::automation().SysFreeString(exception.bstrDescription);
    platform::automation().SysFreeString(exception.bstrHelpFile);
    if (world->spooler.openHandles != 0) std::abort();
  }

  object->Release();
  if (module::LockCount() != locks) std::abort();
  world->spooler.jobs.clear();
  world->log.Reset();
  return 0;
}
