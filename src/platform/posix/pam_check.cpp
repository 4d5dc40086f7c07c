#include "pam_check.h"

#include <security/pam_appl.h>
#include <shadow.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "secret_text.h"

namespace tessarine::platform::posix {
namespace {

constexpr char kDefaultService[] = "tessarine";

struct Conversation {
  const char* password;
  unsigned failureDelay = 0;  // microseconds that PAM asks a failed check to wait
};

// PAM's delay after a failed check is taken here and waited out once the transaction has ended,
// so that it holds back only the caller whose check failed (below).
extern "C" void KeepFailureDelay(int status, unsigned microseconds, void* data) {
  if (status != PAM_SUCCESS) static_cast<Conversation*>(data)->failureDelay = microseconds;
}

// Frees a reply that PAM will not take, wiping the answers first.
void DropReplies(pam_response* replies, int count) noexcept {
  if (replies == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (replies[i].resp != nullptr) {
      WipeMemory(replies[i].resp, std::strlen(replies[i].resp));
      std::free(replies[i].resp);
    }
  }
  std::free(replies);
}

// Answers the password prompt with a malloc'd copy that PAM frees (and Linux-PAM's modules
// overwrite before freeing). Informational messages get no answer; a prompt for echoed input
// is refused: the user name was given to pam_start, and nothing else may be asked.
extern "C" int Converse(int count, const pam_message** messages, pam_response** reply, void* data) {
  *reply = nullptr;
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const auto* conversation = static_cast<const Conversation*>(data);
  auto* replies =
      static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        replies[i].resp = strdup(conversation->password);
        if (replies[i].resp == nullptr) {
          DropReplies(replies, count);
          return PAM_BUF_ERR;
        }
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;
      default:
        DropReplies(replies, count);
        return PAM_CONV_ERR;
    }
  }
  *reply = replies;
  return PAM_SUCCESS;
}

// PAM's results as the codes Windows gives for the same failure.
struct CodeForResult {
  int pamResult;
  DWORD code;
};
constexpr CodeForResult kCodes[] = {
    {PAM_AUTH_ERR, ERROR_LOGON_FAILURE},
    {PAM_USER_UNKNOWN, ERROR_LOGON_FAILURE},  // Windows does not tell an unknown user apart
    {PAM_CRED_INSUFFICIENT, ERROR_LOGON_FAILURE},
    {PAM_MAXTRIES, ERROR_LOGON_FAILURE},
    {PAM_CONV_ERR, ERROR_LOGON_FAILURE},
    {PAM_PERM_DENIED, ERROR_ACCOUNT_RESTRICTION},
    {PAM_ACCT_EXPIRED, ERROR_ACCOUNT_EXPIRED},
    {PAM_NEW_AUTHTOK_REQD, ERROR_PASSWORD_EXPIRED},
    {PAM_AUTHTOK_EXPIRED, ERROR_PASSWORD_EXPIRED},
    {PAM_AUTHINFO_UNAVAIL, ERROR_NO_LOGON_SERVERS},
    {PAM_BUF_ERR, ERROR_NOT_ENOUGH_MEMORY},
};

DWORD CodeFor(int pamResult) noexcept {
  for (const CodeForResult& entry : kCodes) {
    if (entry.pamResult == pamResult) return entry.code;
  }
  // A missing or broken service configuration, a failing module: the check could not be made.
  return ERROR_NO_LOGON_SERVERS;
}

// What the shadow entry of the account being checked says; nothing where there is none to read
// (the account is not a local one, or this process may not read the file).
struct ShadowFacts {
  bool noPassword = false;  // the entry holds no password at all
  bool mustChange = false;  // the last change is set to day 0: a new password is wanted
};

ShadowFacts ReadShadowFacts(pam_handle_t* pam) {
  ShadowFacts facts;
  const void* user = nullptr;
  if (pam_get_item(pam, PAM_USER, &user) != PAM_SUCCESS || user == nullptr) return facts;
  std::vector<char> buffer(1024);
  spwd entry{};
  spwd* found = nullptr;
  while (getspnam_r(static_cast<const char*>(user), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr) {
    facts.noPassword = found->sp_pwdp != nullptr && found->sp_pwdp[0] == 0;
    facts.mustChange = found->sp_lstchg == 0;
  }
  WipeMemory(buffer.data(), buffer.size());  // it held the password's hash
  return facts;
}

// Windows refuses a blank password given for an account that has none as an account
// restriction, not as a wrong password; pam_unix (without nullok) answers it as a failed check.
DWORD CodeForFailedCheck(pam_handle_t* pam, const char* password) {
  if (password[0] == 0 && ReadShadowFacts(pam).noPassword) return ERROR_ACCOUNT_RESTRICTION;
  return ERROR_LOGON_FAILURE;
}

// pam_unix gives one result both for a password that an administrator wants changed at the
// next logon (its last change set to day 0, as `chage -d 0` and `passwd -e` do) and for one past
// its maximum age. Windows tells the two apart, and so does the account's shadow entry; where
// there is none to read, the password counts as expired.
DWORD CodeForNewPasswordRequired(pam_handle_t* pam) {
  return ReadShadowFacts(pam).mustChange ? ERROR_PASSWORD_MUST_CHANGE : ERROR_PASSWORD_EXPIRED;
}

// Ends the PAM transaction on every path; pam_end wipes the password items PAM kept.
class PamHandle {
 public:
  PamHandle() noexcept = default;
  ~PamHandle() {
    if (handle_ != nullptr) pam_end(handle_, status_);
  }
  PamHandle(const PamHandle&) = delete;
  PamHandle& operator=(const PamHandle&) = delete;

  pam_handle_t** out() noexcept { return &handle_; }
  pam_handle_t* get() const noexcept { return handle_; }
  int Track(int status) noexcept { return status_ = status; }

 private:
  pam_handle_t* handle_ = nullptr;
  int status_ = PAM_SUCCESS;
};

}  // namespace

std::string PamServiceName() {
  const char* configured = secure_getenv("TESSARINE_PAM_SERVICE");
  return configured != nullptr && *configured != 0 ? configured : kDefaultService;
}

namespace {

DWORD RunTransaction(const std::string& service, const char* userName, Conversation& conversation,
                     std::string* resolvedUser) {
  const pam_conv conv{&Converse, &conversation};
  // One transaction at a time in the process, from pam_start to pam_end: libpam is safe only
  // for a handle per thread, and what it and its modules call need not be (its audit records
  // are written through libaudit's static buffers).
  static std::mutex transactions;
  const std::lock_guard<std::mutex> one(transactions);
  PamHandle pam;
  if (int r = pam_start(service.c_str(), userName, &conv, pam.out()); r != PAM_SUCCESS) return CodeFor(r);
  if (int r = pam_set_item(pam.get(), PAM_FAIL_DELAY, reinterpret_cast<const void*>(&KeepFailureDelay));
      r != PAM_SUCCESS) {
    return CodeFor(r);
  }
  if (int r = pam.Track(pam_authenticate(pam.get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK));
      r != PAM_SUCCESS) {
    return r == PAM_AUTH_ERR ? CodeForFailedCheck(pam.get(), conversation.password) : CodeFor(r);
  }
  if (int r = pam.Track(pam_acct_mgmt(pam.get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK)); r != PAM_SUCCESS) {
    return r == PAM_NEW_AUTHTOK_REQD ? CodeForNewPasswordRequired(pam.get()) : CodeFor(r);
  }
  // A module may map the name it was given to the account's own name.
  const void* user = nullptr;
  if (pam_get_item(pam.get(), PAM_USER, &user) != PAM_SUCCESS || user == nullptr) return ERROR_LOGON_FAILURE;
  *resolvedUser = static_cast<const char*>(user);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckPassword(const char* userName, const char* password, std::string* resolvedUser) noexcept {
  try {
    const std::string service = PamServiceName();
    // A service names a file under /etc/pam.d, never a path elsewhere.
    if (service.find('/') != std::string::npos) return ERROR_NO_LOGON_SERVERS;
    Conversation conversation{password};
    const DWORD code = RunTransaction(service, userName, conversation, resolvedUser);
    // The failed caller waits, as PAM asked, without the other threads' checks waiting too.
    if (conversation.failureDelay != 0) std::this_thread::sleep_for(std::chrono::microseconds(conversation.failureDelay));
    return code;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::system_error&) {
    return ERROR_NO_LOGON_SERVERS;  // the lock could not be taken: the check could not be made
  }
}

}  // namespace tessarine::platform::posix
