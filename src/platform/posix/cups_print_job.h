// The raw print job of the POSIX spooler: one CUPS job per printer handle.
#pragma once

#include "types.h"

namespace tessarine::platform::posix {

// Opens the queue named `printerName` (UTF-8). A null or empty name, or one with a '/', names
// no queue: ERROR_INVALID_PRINTER_NAME.
BOOL OpenCupsPrinter(const char* printerName, HANDLE* printer) noexcept;
DWORD StartCupsDocument(HANDLE printer, DWORD level, const DOC_INFO_1W* docInfo) noexcept;
BOOL StartCupsPage(HANDLE printer) noexcept;
BOOL WriteCupsPrinter(HANDLE printer, const void* data, DWORD length, LPDWORD written) noexcept;
BOOL EndCupsPage(HANDLE printer) noexcept;
BOOL EndCupsDocument(HANDLE printer) noexcept;
BOOL CloseCupsPrinter(HANDLE printer) noexcept;

}  // namespace tessarine::platform::posix
