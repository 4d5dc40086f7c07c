#include "security.h"

#include "error_text.h"

namespace tessarine {

CSecurity::~CSecurity() = default;

HRESULT CSecurity::Construct() noexcept {
  m_objectLock = platform::locks().CreateLock();
  return m_objectLock ? S_OK : E_OUTOFMEMORY;
}
void CSecurity::FinalConstruct() noexcept {}
void CSecurity::CloseToken() noexcept {}

HRESULT CSecurity::Logon(BSTR, BSTR, BSTR, LONG*) noexcept { return E_NOTIMPL; }
HRESULT CSecurity::Logoff(LONG*) noexcept { return E_NOTIMPL; }
HRESULT CSecurity::GetErrorString(BSTR* pErrorString) noexcept {
  return FormatErrorText(lastError(), TextForm::Wide, pErrorString);
}

}  // namespace tessarine
