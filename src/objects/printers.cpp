#include "printers.h"

#include <cstdint>

#include "conversion_code_page.h"
#include "error_text.h"
#include "os_info.h"
#include "platform/automation.h"
#include "platform/code_pages.h"
#include "platform/strings.h"
#include "platform/system_messages.h"
#include "printer_list.h"

namespace tessarine {
namespace {

// A name's terminator in UTF-16: the narrow literal in the conversion code page.
class Terminator {
 public:
  Terminator(UINT codePage, const char* literal) noexcept {
    const int converted =
        platform::codePages().MultiByteToWideChar(codePage, 0, literal, -1, units_, kCapacity);
    if (converted > 0) {
      length_ = static_cast<UINT>(converted - 1);
      return;
    }
    // A code page that cannot take the literal: keep the plain characters, so the names stay
    // apart.
    for (length_ = 0; literal[length_] != 0; ++length_)
      units_[length_] = static_cast<WCHAR>(literal[length_]);
    units_[length_] = 0;
  }
  const WCHAR* units() const noexcept { return units_; }
  UINT length() const noexcept { return length_; }

 private:
  static constexpr int kCapacity = 8;
  WCHAR units_[kCapacity] = {};
  UINT length_ = 0;
};

// Each copy stops at what is left of the result, so a name that came out longer the second time
// cannot run past it.
WCHAR* Append(WCHAR* at, const WCHAR* end, const WCHAR* text, UINT length) noexcept {
  for (UINT i = 0; i < length && at != end; ++i) *at++ = text[i];
  return at;
}
// A name up to its terminator: read once, not measured again.
WCHAR* AppendName(WCHAR* at, const WCHAR* end, LPCWSTR name) noexcept {
  if (name == nullptr) return at;
  while (at != end && *name != 0) *at++ = *name++;
  return at;
}

}  // namespace

void CPrinters::FinalConstruct() noexcept {
  m_lastError = 0;
  m_isNT = IsNtFamily(GetOsInfo());
}

void CPrinters::SaveLastError() noexcept { m_lastError = platform::systemMessages().GetLastError(); }

// The names are measured first and copied second, so the result is allocated once at its exact
// size: the work stays linear in the number of printers.
HRESULT CPrinters::GetList(LONG flagDefaultPrinter, BSTR* pPrinterList) noexcept {
  if (pPrinterList == nullptr) return E_POINTER;
  PrinterList list;
  list.Enumerate();
  // The −1 of "no default" is never less than the count.
  const DWORD marked = flagDefaultPrinter != 0 && list.m_defaultIndex < list.m_count
                           ? list.m_defaultIndex
                           : PrinterList::kNoDefault;

  const UINT codePage = ConversionCodePage();
  const Terminator lineFeed(codePage, "\n");
  const Terminator lineEnd(codePage, "\r\n");
  auto terminatorOf = [&](DWORD index) -> const Terminator& { return index == marked ? lineEnd : lineFeed; };

  std::uint64_t total = 0;
  for (DWORD i = 0; i < list.m_count; ++i) {
    total += static_cast<UINT>(platform::lstrlenW(list.GetName(i))) + terminatorOf(i).length();
  }
  // A string longer than an automation string's byte count can hold cannot be made.
  if (total > 0x7FFFFFFFu / sizeof(OLECHAR)) return E_OUTOFMEMORY;

  platform::UniqueBstr result(platform::automation().SysAllocStringLen(nullptr, static_cast<UINT>(total)));
  if (!result) return E_OUTOFMEMORY;
  WCHAR* at = result.get();
  WCHAR* const end = at + total;
  for (DWORD i = 0; i < list.m_count; ++i) {
    at = AppendName(at, end, list.GetName(i));
    at = Append(at, end, terminatorOf(i).units(), terminatorOf(i).length());
  }
  while (at != end) *at++ = 0;

  *pPrinterList = result.release();
  SaveLastError();
  return S_OK;
}

HRESULT CPrinters::GetErrorString(BSTR* pErrorString) noexcept {
  if (pErrorString == nullptr) return E_POINTER;
  return FormatErrorText(m_lastError, m_isNT ? TextForm::Wide : TextForm::Narrow, pErrorString);
}

}  // namespace tessarine
