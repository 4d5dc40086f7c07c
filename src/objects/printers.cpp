#include "printers.h"

#include "error_text.h"
#include "os_info.h"
#include "platform/system_messages.h"

namespace tessarine {

void CPrinters::FinalConstruct() noexcept {
  m_lastError = 0;
  m_isNT = IsNtFamily(GetOsInfo());
}

void CPrinters::SaveLastError() noexcept { m_lastError = platform::systemMessages().GetLastError(); }

HRESULT CPrinters::GetList(LONG, BSTR*) noexcept { return E_NOTIMPL; }

HRESULT CPrinters::GetErrorString(BSTR* pErrorString) noexcept {
  return FormatErrorText(m_lastError, m_isNT ? TextForm::Wide : TextForm::Narrow, pErrorString);
}

}  // namespace tessarine
