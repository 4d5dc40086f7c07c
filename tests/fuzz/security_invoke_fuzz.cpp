// Security's late-bound Invoke with any member, flags, parameter block and variants, over the
// logon double (one account, so a logon can also succeed). After each call: a result of the
// documented set, the argument named on a type mismatch in range, and once the object is
// released no token left open, none closed twice and the module lock count as before.
#include <cstdlib>
#include <optional>

#include "automation/interfaces.h"
#include "double/call_log.h"
#include "double/logon_double.h"
#include "fuzz_variants.h"
#include "module/entry_points.h"
#include "module/module_state.h"
#include "platform/automation.h"
#include "platform/services.h"

using namespace tessarine;

namespace {

struct World {
  testing::CallLog log;
  // Renewed after every input: the double keeps every token it ever issued.
  std::optional<testing::LogonDouble> logon;
  platform::Services services;
  std::optional<platform::ScopedServices> use;  // for the whole run
  IClassFactory* factory = nullptr;
};

World* world = nullptr;

bool Documented(HRESULT hr) {
  switch (hr) {
    case S_OK: case DISP_E_BADVARTYPE: case DISP_E_BADPARAMCOUNT: case DISP_E_NONAMEDARGS:
    case DISP_E_MEMBERNOTFOUND: case DISP_E_TYPEMISMATCH: case E_OUTOFMEMORY: case E_INVALIDARG:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World;
  world->logon.emplace(world->log);
  world->logon->AddAccount("alice", "secret");
  world->services.logonService = &*world->logon;
  world->use.emplace(world->services);
  module::Start();
  if (module::GetClassObject(CLSID_Security, IID_IClassFactory, reinterpret_cast<void**>(&world->factory)) != S_OK)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const LONG locks = module::LockCount();
  IDispatch* object = nullptr;
  if (world->factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)) != S_OK) std::abort();

  // A few calls on one object, so a logon can be followed by a logoff or another logon.
  const unsigned calls = 1 + in.Byte() % 4;
  for (unsigned call = 0; call < calls && !in.Empty(); ++call) {
    const std::uint8_t pick = in.Byte();
    // About 15 picks in 16 name a member the object has; the rest try any DISPID at all.
    const DISPID member = pick < 240 ? static_cast<DISPID>(1 + pick % 3) : static_cast<DISPID>(in.Word());
    const WORD flags = static_cast<WORD>(in.Byte() & 0x0F);
    const std::uint8_t shape = in.Byte();
    fuzzing::Arguments arguments;
    DISPPARAMS params{};
    arguments.Build(in, params, 5);
    // Now and then a block counts what it holds no array for.
    if ((shape & 0x38) == 0x08) params.rgvarg = nullptr;
    if ((shape & 0x38) == 0x10) params.rgdispidNamedArgs = nullptr;
    VARIANT result;
    platform::automation().VariantInit(&result);
    UINT argError = 0xFFFFFFFFu;
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(member, IID_NULL, 0x0409, flags, (shape & 1) ? nullptr : &params,
                                      (shape & 2) ? nullptr : &result, &exception, (shape & 4) ? nullptr : &argError);
    if (!Documented(hr)) std::abort();
    if (hr == DISP_E_TYPEMISMATCH && !(shape & 4) && argError >= params.cArgs) std::abort();
    platform::automation().VariantClear(&result);
  }

  object->Release();
  if (world->logon->OpenTokens() != 0 || world->logon->DoubleCloses() != 0 || world->logon->InvalidCloses() != 0 ||
      world->logon->UsesOfClosedTokens() != 0)
    std::abort();
  if (module::LockCount() != locks) std::abort();
  world->log.Reset();  // the record would grow without end
  world->logon.emplace(world->log);  // the same address, so the services in force still name it
  world->logon->AddAccount("alice", "secret");
  return 0;
}
