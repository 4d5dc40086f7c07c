// The printer enumeration of the POSIX spooler: CUPS destinations as spooler records.
#pragma once

#include "types.h"

namespace tessarine::platform::posix {

// EnumPrintersW (level 4) and EnumPrintersA (level 5) over CUPS's destinations.
BOOL EnumerateCupsPrinters(bool wide, DWORD flags, DWORD level, LPBYTE buffer, DWORD bufferSize,
                           LPDWORD bytesNeeded, LPDWORD recordsReturned) noexcept;

}  // namespace tessarine::platform::posix
