// The paths of a script's objects that the other benchmarks leave out, through the platform's
// own forms: creating a Printers and a Security object by ProgID (the class found in the
// registry store, the module already loaded), and a Logon with its Logoff over the real PAM
// beside a PAM transaction of its own making the same calls (pam_start, pam_authenticate,
// pam_acct_mgmt, pam_end) for the same account.
//   BM_CreateObject     runs where TESSARINE_REGISTRY names a store in which the module is
//                       registered (tessarine register PATH-TO-MODULE)
//   BM_LogonLogoff,     run where TESSARINE_BENCH_USER names a local account and
//   BM_PamTransaction   TESSARINE_BENCH_PASSWORD_FILE a file whose first line is its password
//                       (a throw-away account: useradd, chpasswd), as root
#include <benchmark/benchmark.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_objects.h"
#include "module/module_state.h"
#include "objects/security.h"
#include "platform/automation.h"
#include "platform/object_system.h"

namespace {

void BM_CreateObject(benchmark::State& state) {
  using namespace tessarine;
  const char16_t* progId = state.range(0) == 0 ? u"Tessarine.Printers" : u"Tessarine.Security";
  state.SetLabel(state.range(0) == 0 ? "Printers" : "Security");
  const platform::ObjectSystemScope scope;
  void* first = nullptr;
  if (platform::CreateObject(progId, IID_IDispatch, &first) != S_OK) {
    state.SkipWithError("the class is not registered: tessarine register PATH-TO-MODULE");
    return;
  }
  static_cast<IDispatch*>(first)->Release();  // the module is loaded from here on
  for (auto _ : state) {
    void* object = nullptr;
    platform::CreateObject(progId, IID_IDispatch, &object);
    static_cast<IDispatch*>(object)->Release();
  }
}
BENCHMARK(BM_CreateObject)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The account and its password, or false when the run gives none.
bool Account(std::string& user, std::string& password) {
  const char* name = std::getenv("TESSARINE_BENCH_USER");
  const char* file = std::getenv("TESSARINE_BENCH_PASSWORD_FILE");
  if (name == nullptr || file == nullptr) return false;
  user = name;
  std::ifstream in(file);
  return static_cast<bool>(std::getline(in, password));
}

void BM_LogonLogoff(benchmark::State& state) {
  using namespace tessarine;
  std::string user, password;
  if (!Account(user, password)) {
    state.SkipWithError("no account: TESSARINE_BENCH_USER and TESSARINE_BENCH_PASSWORD_FILE");
    return;
  }
  module::Start();
  auto* security = NewBenchObject<ISecurity, CSecurity>(state, IID_ISecurity);
  if (security == nullptr) return;
  auto& automation = platform::automation();
  const std::u16string wideUser(user.begin(), user.end()), widePassword(password.begin(), password.end());
  BSTR name = automation.SysAllocString(reinterpret_cast<const OLECHAR*>(wideUser.c_str()));
  BSTR domain = automation.SysAllocString(u".");
  BSTR secret = automation.SysAllocString(reinterpret_cast<const OLECHAR*>(widePassword.c_str()));
  for (auto _ : state) {
    LONG loggedOn = 0, loggedOff = 0;
    security->Logon(name, domain, secret, &loggedOn);
    security->Logoff(&loggedOff);
    if (loggedOn != 1 || loggedOff != 1) {
      state.SkipWithError("the logon failed");
      break;
    }
  }
  automation.SysFreeString(name);
  automation.SysFreeString(domain);
  automation.SysFreeString(secret);
  security->Release();
}
BENCHMARK(BM_LogonLogoff)->Unit(benchmark::kMillisecond)->UseRealTime();

int AnswerWithPassword(int count, const pam_message** messages, pam_response** responses, void* password) {
  auto* answers =
      static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i)
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
      answers[i].resp = strdup(static_cast<const std::string*>(password)->c_str());
  *responses = answers;
  return PAM_SUCCESS;
}

void BM_PamTransaction(benchmark::State& state) {
  std::string user, password;
  if (!Account(user, password)) {
    state.SkipWithError("no account: TESSARINE_BENCH_USER and TESSARINE_BENCH_PASSWORD_FILE");
    return;
  }
  const char* service = std::getenv("TESSARINE_PAM_SERVICE");
  const pam_conv conversation{&AnswerWithPassword, &password};
  for (auto _ : state) {
    pam_handle_t* pam = nullptr;
    int result = pam_start(service != nullptr ? service : "tessarine", user.c_str(), &conversation, &pam);
    if (result == PAM_SUCCESS) result = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (result == PAM_SUCCESS) result = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam_end(pam, result);
    if (result != PAM_SUCCESS) {
      state.SkipWithError("the PAM transaction failed");
      break;
    }
  }
}
BENCHMARK(BM_PamTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
