// The printer enumeration of the POSIX spooler: the CUPS scheduler's queues as spooler records.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace tessarine::platform::posix {

struct CupsQueue {
  std::string name;  // UTF-8, as CUPS names it
  bool isDefault = false;
};

// The scheduler's queues in CUPS's order, the one that `lp` prints to by default marked (an
// instance of a queue is no queue of its own: a default instance, saved or named by LPDEST or
// PRINTER, marks its queue). False, with the thread's last error set, when the scheduler did not
// answer or refused; no queues is success.
bool ListCupsQueues(std::vector<CupsQueue>& queues) noexcept;

// The same, from the listing that the printer enumeration just made on this thread when there is
// one (the device entry that a printer list reads after filling its block), else from the
// scheduler; either way the next call asks the scheduler again.
bool TakeCupsQueues(std::vector<CupsQueue>& queues) noexcept;

// EnumPrintersW (level 4) and EnumPrintersA (level 5) over CUPS's queues, records and strings
// in one block as the Windows spooler lays them out. The narrow record of CUPS's default queue
// carries PRINTER_ATTRIBUTE_DEFAULT; narrow names are UTF-8.
BOOL EnumerateCupsPrinters(bool wide, DWORD flags, DWORD level, LPBYTE buffer, DWORD bufferSize,
                           LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept;

}  // namespace tessarine::platform::posix
