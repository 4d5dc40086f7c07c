#include "printers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "conversion_code_page.h"
#include "error_text.h"
#include "os_info.h"
#include "platform/automation.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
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

// The most characters whose byte count an automation string can hold.
constexpr std::uint64_t kMostUnits = 0x7FFFFFFFu / sizeof(OLECHAR);

// The two terminators of the list's lines.
struct Terminators {
  const Terminator& Of(DWORD index) const noexcept { return index == marked ? lineEnd : lineFeed; }
  Terminator lineFeed;
  Terminator lineEnd;
  DWORD marked;
};

// The wide family's names are the spooler's own records, which read the same each time: they
// are measured first and copied second, straight into a result of the exact size. Null when
// memory is short.
BSTR JoinRecords(PrinterList& list, const Terminators& terminators) noexcept {
  std::uint64_t total = 0;
  for (DWORD i = 0; i < list.m_count; ++i) {
    total += static_cast<UINT>(platform::lstrlenW(list.GetName(i))) + terminators.Of(i).length();
  }
  if (total > kMostUnits) return nullptr;
  BSTR result = platform::automation().SysAllocStringLen(nullptr, static_cast<UINT>(total));
  if (result == nullptr) return nullptr;
  WCHAR* at = result;
  for (DWORD i = 0; i < list.m_count; ++i) {
    for (LPCWSTR name = list.GetName(i); name != nullptr && *name != 0;) *at++ = *name++;
    const Terminator& terminator = terminators.Of(i);
    at = std::copy_n(terminator.units(), terminator.length(), at);
  }
  return result;
}

// The text of a list whose names are converted at each read. Each name is read once and
// appended; the capacity doubles when it is full, so the work stays linear in the number of
// printers, and the result is made from it at its exact size at the end.
class ListText {
 public:
  // Room for about `units` characters, so that a list of ordinary names never grows.
  explicit ListText(std::size_t units) noexcept : expected_(units) {}

  // False when memory is short or the text would be longer than an automation string holds.
  bool Append(const WCHAR* units, std::size_t length) noexcept {
    if (length > capacity_ - size_ && !Grow(length)) return false;
    std::copy_n(units, length, units_.get() + size_);
    size_ += length;
    return true;
  }
  // A name up to its terminator; a missing name appends nothing.
  bool AppendName(LPCWSTR name) noexcept {
    return name == nullptr || Append(name, static_cast<std::size_t>(platform::lstrlenW(name)));
  }
  // The automation string of the text; null when memory is short.
  BSTR MakeString() const noexcept {
    return platform::automation().SysAllocStringLen(units_.get(), static_cast<UINT>(size_));
  }

 private:
  bool Grow(std::size_t more) noexcept {
    constexpr auto kLimit = static_cast<std::size_t>(kMostUnits);
    if (more > kLimit - size_) return false;
    const std::size_t capacity = std::min(kLimit, std::max({size_ + more, 2 * capacity_, expected_}));
    platform::UniqueBuffer<WCHAR> grown = platform::AllocateBuffer<WCHAR>(capacity);
    if (!grown) return false;
    std::copy_n(units_.get(), size_, grown.get());
    units_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }

  std::size_t expected_;
  platform::UniqueBuffer<WCHAR> units_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

BSTR JoinConverted(PrinterList& list, const Terminators& terminators) noexcept {
  constexpr std::size_t kUsualNameLength = 32;
  ListText text(static_cast<std::size_t>(list.m_count) * kUsualNameLength);
  for (DWORD i = 0; i < list.m_count; ++i) {
    const Terminator& terminator = terminators.Of(i);
    if (!text.AppendName(list.GetName(i)) || !text.Append(terminator.units(), terminator.length()))
      return nullptr;
  }
  return text.MakeString();
}

}  // namespace

void CPrinters::FinalConstruct() noexcept {
  m_lastError = 0;
  m_isNT = IsNtFamily(GetOsInfo());
}

void CPrinters::SaveLastError() noexcept { m_lastError = platform::systemMessages().GetLastError(); }

HRESULT CPrinters::GetList(LONG flagDefaultPrinter, BSTR* pPrinterList) noexcept {
  if (pPrinterList == nullptr) return E_POINTER;
  PrinterList list;
  list.Enumerate();
  platform::UniqueBstr result;
  if (list.m_count == 0) {
    // Nothing is converted for an empty list, so the spooler's code is what gets saved.
    result.reset(platform::automation().SysAllocStringLen(nullptr, 0));
    if (!result) return E_OUTOFMEMORY;
  } else {
    const UINT codePage = ConversionCodePage();
    // The −1 of "no default" is never less than the count.
    const Terminators terminators{
        Terminator(codePage, "\n"), Terminator(codePage, "\r\n"),
        flagDefaultPrinter != 0 && list.m_defaultIndex < list.m_count ? list.m_defaultIndex
                                                                       : PrinterList::kNoDefault};
    result.reset(list.NamesAreConverted() ? JoinConverted(list, terminators) : JoinRecords(list, terminators));
    if (!result) return E_OUTOFMEMORY;
  }
  *pPrinterList = result.release();
  SaveLastError();
  return S_OK;
}

HRESULT CPrinters::GetErrorString(BSTR* pErrorString) noexcept {
  if (pErrorString == nullptr) return E_POINTER;
  return FormatErrorText(m_lastError, m_isNT ? TextForm::Wide : TextForm::Narrow, pErrorString);
}

}  // namespace tessarine
