// PrinterList: the names of the machine's printers in the spooler's order, and which of them is
// the default printer. One list lives for one GetList call.
#pragma once

#include "platform/memory.h"
#include "platform/win_types.h"

namespace tessarine {

class PrinterList {
 public:
  static constexpr DWORD kNoDefault = static_cast<DWORD>(-1);
  static constexpr int kNameCapacity = 256;  // code units, terminator included

  PrinterList() noexcept = default;
  PrinterList(const PrinterList&) = delete;
  PrinterList& operator=(const PrinterList&) = delete;

  // Empties the list and fills it anew from the spooler. Why a list came out empty is left in
  // the thread's last error code.
  void Enumerate() noexcept;

  // The name at `index`, borrowed from the list; null for an index not less than m_count and
  // for a wide record without a name. A narrow name lives in m_nameBuffer until the next call.
  LPCWSTR GetName(DWORD index) noexcept;
  // True when each GetName converts a narrow name afresh, so two reads of one name can differ
  // (a conversion or its working buffer can fail at one read and not at the other).
  bool NamesAreConverted() const noexcept { return static_cast<bool>(m_narrowRecords); }

  // Read directly by the list's owner. After a failed fill m_count is 0 and m_defaultIndex 0,
  // so a reader tests the index against the count before it uses it.
  DWORD m_count = 0;
  DWORD m_defaultIndex = kNoDefault;

 private:
  bool FillBlock(bool wide) noexcept;
  void FindMarkedDefault() noexcept;
  void FindDefaultFromProfile(bool wide) noexcept;
  void Fail() noexcept;

  platform::UniqueBuffer<BYTE> m_wideRecords;    // PRINTER_INFO_4W records and their strings
  platform::UniqueBuffer<BYTE> m_narrowRecords;  // PRINTER_INFO_5A records and their strings
  WCHAR m_nameBuffer[kNameCapacity] = {};
};

}  // namespace tessarine
