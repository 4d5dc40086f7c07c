#include "security.h"

#include "error_text.h"
#include "platform/logon_service.h"
#include "platform/system_messages.h"

namespace tessarine {

// Destruction closes a held token but leaves the calling thread as it is: impersonation
// belongs to the thread, not to the object.
CSecurity::~CSecurity() { CloseToken(); }

HRESULT CSecurity::Construct() noexcept {
  m_objectLock = platform::locks().CreateLock();
  return m_objectLock ? S_OK : E_OUTOFMEMORY;
}

void CSecurity::FinalConstruct() noexcept {
  m_hToken.store(nullptr);
  m_lastError.store(0, std::memory_order_relaxed);
}

// Whoever takes the handle out of the field closes it, so overlapping Logon and Logoff calls
// close each token once.
void CSecurity::CloseToken() noexcept {
  if (HANDLE token = m_hToken.exchange(nullptr); token != nullptr) {
    platform::logonService().CloseHandle(token);
  }
}

HRESULT CSecurity::Logon(BSTR userName, BSTR domain, BSTR password, LONG* pSuccess) noexcept {
  // Without a place for the flag nobody would learn whether the thread now acts as the user.
  if (pSuccess == nullptr) return E_POINTER;
  *pSuccess = 0;
  // The thread is not reverted first: it acts as the first logon's user until the new token's
  // impersonation replaces that (the logon service checks the password as itself, whoever the
  // thread acts as).
  CloseToken();

  HANDLE token = nullptr;
  platform::LogonService& logon = platform::logonService();
  bool impersonating = false;
  if (logon.LogonUserW(userName, domain, password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                       &token) &&
      token != nullptr) {
    // Impersonate with the handle while this call alone holds it: once it is in m_hToken,
    // a Logoff on another thread may close it.
    impersonating = logon.ImpersonateLoggedOnUser(token) != FALSE;
  }
  const DWORD code = platform::systemMessages().GetLastError();

  // Another thread's Logon may have stored its token since this call closed the field; the
  // displaced token is closed here so that none is leaked.
  if (token != nullptr) {
    if (HANDLE displaced = m_hToken.exchange(token); displaced != nullptr) logon.CloseHandle(displaced);
  }
  if (impersonating) *pSuccess = 1;
  m_lastError.store(code, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CSecurity::Logoff(LONG* pSuccess) noexcept {
  if (pSuccess == nullptr) return E_POINTER;
  *pSuccess = 0;
  if (platform::logonService().RevertToSelf()) *pSuccess = 1;
  // The revert's code is saved before the token is closed: closing never reaches m_lastError.
  m_lastError.store(platform::systemMessages().GetLastError(), std::memory_order_relaxed);
  CloseToken();
  return S_OK;
}

HRESULT CSecurity::GetErrorString(BSTR* pErrorString) noexcept {
  if (pErrorString == nullptr) return E_POINTER;
  return FormatErrorText(lastError(), TextForm::Wide, pErrorString);
}

}  // namespace tessarine
