#include "printer_list.h"

#include "conversion_code_page.h"
#include "os_info.h"
#include "platform/code_pages.h"
#include "platform/profile.h"
#include "platform/spooler.h"
#include "platform/strings.h"
#include "platform/system_messages.h"

namespace tessarine {
namespace {

constexpr DWORD kWideFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
constexpr DWORD kWideLevel = 4;
constexpr DWORD kNarrowFlags = PRINTER_ENUM_LOCAL;
constexpr DWORD kNarrowLevel = 5;
constexpr DWORD kEntryCapacity = 512;

BOOL EnumerateFamily(bool wide, LPBYTE block, DWORD size, DWORD* needed, DWORD* returned) noexcept {
  auto& spooler = platform::spooler();
  return wide ? spooler.EnumPrintersW(kWideFlags, nullptr, kWideLevel, block, size, needed, returned)
              : spooler.EnumPrintersA(kNarrowFlags, nullptr, kNarrowLevel, block, size, needed, returned);
}

// The default-device entry's text in UTF-16, empty when there is none or it cannot be read.
void ReadDeviceEntry(bool wide, WCHAR (&text)[kEntryCapacity]) noexcept {
  text[0] = 0;
  if (wide) {
    platform::profile().GetProfileStringW(OLESTR("windows"), OLESTR("device"), OLESTR(""), text,
                                          kEntryCapacity);
    return;
  }
  const UINT codePage = ConversionCodePage();
  char narrow[kEntryCapacity] = {};
  platform::profile().GetProfileStringA("windows", "device", "", narrow, kEntryCapacity);
  narrow[kEntryCapacity - 1] = 0;
  if (platform::codePages().MultiByteToWideChar(codePage, 0, narrow, -1, text, kEntryCapacity) == 0)
    text[0] = 0;
}

}  // namespace

void PrinterList::Enumerate() noexcept {
  m_wideRecords.reset();
  m_narrowRecords.reset();
  m_count = 0;
  const bool wide = IsNtFamily(GetOsInfo());
  if (!FillBlock(wide)) {
    Fail();
    return;
  }
  m_defaultIndex = kNoDefault;
  if (!wide) {
    FindMarkedDefault();
    if (m_defaultIndex != kNoDefault) return;
  }
  FindDefaultFromProfile(wide);
}

// One sizing call, one block of exactly the size it reports, one filling call; no retry.
bool PrinterList::FillBlock(bool wide) noexcept {
  DWORD needed = 0;
  DWORD returned = 0;
  // The sizing call fails for want of a buffer whenever there are printers; only the size counts.
  EnumerateFamily(wide, nullptr, 0, &needed, &returned);
  if (needed == 0) return false;
  platform::UniqueBuffer<BYTE> block = platform::AllocateBuffer<BYTE>(needed);
  // Without a block the filling call fails by itself and leaves its error code.
  returned = 0;
  const BOOL filled = EnumerateFamily(wide, block.get(), needed, &needed, &returned);
  (wide ? m_wideRecords : m_narrowRecords) = std::move(block);
  if (!filled) return false;
  m_count = returned;
  return true;
}

void PrinterList::FindMarkedDefault() noexcept {
  const auto* records = reinterpret_cast<const PRINTER_INFO_5A*>(m_narrowRecords.get());
  for (DWORD i = 0; i < m_count; ++i) {
    if ((records[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0) {
      m_defaultIndex = i;
      return;
    }
  }
}

void PrinterList::FindDefaultFromProfile(bool wide) noexcept {
  WCHAR entry[kEntryCapacity];
  ReadDeviceEntry(wide, entry);
  entry[kEntryCapacity - 1] = 0;
  if (entry[0] == 0) return;
  // The entry reads "name,driver,port": its text before the first comma names the printer.
  for (WCHAR* p = entry; *p != 0; ++p) {
    if (*p == u',') {
      *p = 0;
      break;
    }
  }
  if (entry[0] == 0) return;
  for (DWORD i = 0; i < m_count; ++i) {
    LPCWSTR name = GetName(i);
    if (name != nullptr && platform::lstrcmpW(name, entry) == 0) {
      m_defaultIndex = i;
      return;
    }
  }
}

void PrinterList::Fail() noexcept {
  m_wideRecords.reset();
  m_narrowRecords.reset();
  m_count = 0;
  m_defaultIndex = 0;
}

LPCWSTR PrinterList::GetName(DWORD index) noexcept {
  if (index >= m_count) return nullptr;
  if (m_wideRecords) return reinterpret_cast<const PRINTER_INFO_4W*>(m_wideRecords.get())[index].pPrinterName;
  if (!m_narrowRecords) return nullptr;
  const LPCSTR name = reinterpret_cast<const PRINTER_INFO_5A*>(m_narrowRecords.get())[index].pPrinterName;
  m_nameBuffer[0] = 0;
  if (name == nullptr) return m_nameBuffer;
  const UINT codePage = ConversionCodePage();
  auto& pages = platform::codePages();
  if (pages.MultiByteToWideChar(codePage, 0, name, -1, m_nameBuffer, kNameCapacity) != 0) return m_nameBuffer;
  m_nameBuffer[0] = 0;
  if (platform::systemMessages().GetLastError() != ERROR_INSUFFICIENT_BUFFER) return m_nameBuffer;
  // A name longer than the buffer: convert it whole into a working buffer and keep as much as
  // fits, without splitting a surrogate pair.
  const int needed = pages.MultiByteToWideChar(codePage, 0, name, -1, nullptr, 0);
  if (needed <= 0) return m_nameBuffer;
  platform::UniqueBuffer<WCHAR> whole = platform::AllocateBuffer<WCHAR>(static_cast<std::size_t>(needed));
  if (!whole || pages.MultiByteToWideChar(codePage, 0, name, -1, whole.get(), needed) == 0)
    return m_nameBuffer;
  int kept = kNameCapacity - 1;
  if (whole[kept - 1] >= 0xD800 && whole[kept - 1] <= 0xDBFF) --kept;
  for (int i = 0; i < kept; ++i) m_nameBuffer[i] = whole[i];
  m_nameBuffer[kept] = 0;
  return m_nameBuffer;
}

}  // namespace tessarine
