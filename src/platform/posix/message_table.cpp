// Our own wording for the Win32 codes that the POSIX forms produce. Each text ends in a carriage
// return and a line feed, as the system messages of Windows do.
#include <algorithm>
#include <iterator>

#include "last_error.h"

namespace tessarine::platform::posix {
namespace {

// One row of the table below. It stays a plain aggregate of constants, so that the whole table can
// be built at compile time; the order check after the table depends on that, and the braces of
// each row fill the members in the order declared here.
struct Message {
  // The search key. The codes compare as unsigned numbers, so the results with the top bit set,
  // such as 0x8002801C, belong at the end of the table, after the small Win32 codes. A row is
  // found by its full value: 0x80040154 has a text, while its low half 0x0154 alone would be a
  // different key.
  DWORD code;
  // Points to a string literal, which lives as long as the program. MessageText hands out this
  // very pointer, so a text built at run time could not simply be put here: someone would have to
  // own it, and nothing in the lookup copies or releases it.
  const char* text;
};

// Sorted by code.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_BAD_FORMAT, "The file is not in a format that this program can load.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready: the printer is not accepting jobs.\r\n"},
    {ERROR_WRITE_FAULT, "The printer or device did not accept all of the data written to it.\r\n"},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_PRINTQ_FULL, "The printer queue is full: the print scheduler takes no more jobs for now, or this user's print quota on the printer is used up.\r\n"},
    {ERROR_PRINT_CANCELLED, "Your file waiting to be printed was deleted: the job was cancelled in the printer's queue.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The file name, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_INVALID_LEVEL, "The system call level is not correct.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long.\r\n"},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved: the print scheduler takes no job this large.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find a message text for this error code.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist.\r\n"},
    {ERROR_BADDB, "The registry store is damaged or cannot be read.\r\n"},
    {ERROR_BADKEY, "The registry key is invalid.\r\n"},
    {ERROR_CANTOPEN, "The registry store could not be opened.\r\n"},
    {ERROR_CANTREAD, "The registry store could not be read.\r\n"},
    {ERROR_CANTWRITE, "The registry store could not be written.\r\n"},
    {ERROR_KEY_DELETED, "The registry key has been marked for deletion.\r\n"},
    {ERROR_KEY_HAS_CHILDREN, "The registry key has subkeys and cannot be deleted this way.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target code page.\r\n"},
    {ERROR_NO_LOGON_SERVERS, "The logon service is not available to check the user name and password.\r\n"},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client: this process may not change the identity of its threads.\r\n"},
    {ERROR_NO_SUCH_USER, "The specified account does not exist.\r\n"},
    {ERROR_LOGON_FAILURE, "The user name or password is incorrect.\r\n"},
    {ERROR_ACCOUNT_RESTRICTION, "Account restrictions are preventing this user from signing in.\r\n"},
    {ERROR_PASSWORD_EXPIRED, "The password of this user account has expired.\r\n"},
    {ERROR_ACCOUNT_DISABLED, "This user account has been disabled.\r\n"},
    {ERROR_BAD_IMPERSONATION_LEVEL, "The identity of this user cannot be taken on by the thread.\r\n"},
    {ERROR_NO_SUCH_DOMAIN, "The specified domain either does not exist or could not be contacted.\r\n"},
    {RPC_S_SERVER_UNAVAILABLE, "The print scheduler is unavailable: it did not answer.\r\n"},
    {ERROR_ACCOUNT_EXPIRED, "This user account has expired.\r\n"},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid: no printer of that name exists.\r\n"},
    {ERROR_PRINTER_ALREADY_EXISTS, "The printer already exists.\r\n"},
    {ERROR_INVALID_DATATYPE, "The specified datatype is invalid.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_PRINTER_DELETED, "The specified printer has been deleted.\r\n"},
    {ERROR_PASSWORD_MUST_CHANGE, "The user's password must be changed before signing in.\r\n"},
    {ERROR_SPL_NO_STARTDOC, "The print job was not started.\r\n"},
    {ERROR_PRINTER_NOT_FOUND, "The printer driver could not be found.\r\n"},
    // Status results of the object system and the type libraries, which have messages under the
    // whole result.
    {0x8002801Cu, "Error accessing the OLE registry.\r\n"},        // TYPE_E_REGISTRYACCESS
    {0x8002801Du, "Library not registered.\r\n"},                     // TYPE_E_LIBNOTREGISTERED
    {0x80040150u, "Could not read key from registry: the registry store (TESSARINE_REGISTRY) cannot be read.\r\n"},  // REGDB_E_READREGDB
    {0x80040154u, "Class not registered.\r\n"},                       // REGDB_E_CLASSNOTREG
    {0x800401F3u, "Invalid class string: no class is registered under this name.\r\n"},  // CO_E_CLASSSTRING
};

// The binary search in MessageText relies on ascending codes; with a row out of place it could
// miss codes that are in the table. This check turns such a slip into a build error. It accepts
// equal neighbours, because it only asks that no code be less than the one before it: two rows for
// 0x80040154 side by side would compile, and the lookup would give the text of the first. A new
// row therefore goes in at its numeric place, after a look for a row that already has its code.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const Message& a, const Message& b) { return a.code < b.code; }));

}  // namespace

// Only reads constant data, so any number of threads may call it at once, without a lock and
// without touching the last error code. ERROR_SUCCESS has a row too, so a result that is not null
// does not mean that the code is a failure.
const char* MessageText(DWORD code) noexcept {
  // Finds the first row whose code is not less than the one asked for, which need not be a match.
  // For 0x80040154 it is that code's own row; for 0x80040155 it is the next higher one,
  // 0x800401F3; for 0x800401F4, above every row, it is the end of the table. The comparison takes
  // a row on the left and a bare code on the right, the order in which lower_bound passes them.
  const auto* found = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                       [](const Message& m, DWORD c) { return m.code < c; });
  // The test for the end has to come first, since there is no row there to read. The test for
  // equality then drops a mere neighbour: 0x80040155 stopped at the row of 0x800401F3 and gives
  // null instead of that row's text. A caller must be ready for null with any code that has no
  // row.
  return found != std::end(kMessages) && found->code == code ? found->text : nullptr;
}

}  // namespace tessarine::platform::posix
