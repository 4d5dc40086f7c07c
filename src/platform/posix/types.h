// Scalar types, identifiers, status results and Win32 codes for the POSIX form.
// Written from the documented Windows definitions; only what this component uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = int;
using BOOLEAN = BYTE;
using WCHAR = char16_t;
using OLECHAR = WCHAR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using HRSRC = void*;
using FARPROC = void (*)();
using LCID = DWORD;
using LANGID = WORD;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;

#ifndef TRUE
// The guard tests TRUE alone, so a header that defines TRUE before this one must define FALSE too.
#define TRUE 1
#define FALSE 0
#endif

#define STDMETHODCALLTYPE
#define WINAPI
// C linkage gives the exported function a plain name that can be looked up at run time, and rules
// out overloading it.
#define STDAPI extern "C" HRESULT
// Makes a char16_t literal, to match OLECHAR; an L"" literal has wchar_t units, which are commonly
// 4 bytes on POSIX. The argument must be a literal itself, because ## pastes it before any macro
// in it is expanded.
#define OLESTR(s) u##s

// Counts the terminating null, so the longest text has 259 characters.
#define MAX_PATH 260

// The fields add up to 4 + 2 + 2 + 8 = 16 bytes with no padding between them, which the byte
// comparison in IsEqualGUID relies on.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
// IID and CLSID are other names for GUID, not types of their own, so the compiler does not object
// when one is passed for the other.
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
// This one pair of operators serves IID and CLSID as well; a second pair for them would be a
// redefinition.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Only the sign counts, so S_FALSE (1) is a success too. A raw Win32 code such as 5 would also
// pass as one; convert it with HRESULT_FROM_WIN32 first.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Failure codes have the top bit set and do not fit a positive 32-bit int. Going through uint32_t
// keeps the bits: 0x80004005 becomes -2147467259, which FAILED sees as negative.
#define MAKE_HRESULT_CONST(v) static_cast<HRESULT>(static_cast<std::uint32_t>(v))

constexpr HRESULT S_OK = 0;
// A success that carries a "no" or "nothing done"; a test for == S_OK tells it apart, SUCCEEDED
// does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MAKE_HRESULT_CONST(0x80004001);
constexpr HRESULT E_NOINTERFACE = MAKE_HRESULT_CONST(0x80004002);
constexpr HRESULT E_POINTER = MAKE_HRESULT_CONST(0x80004003);
constexpr HRESULT E_ABORT = MAKE_HRESULT_CONST(0x80004004);
constexpr HRESULT E_FAIL = MAKE_HRESULT_CONST(0x80004005);
constexpr HRESULT E_UNEXPECTED = MAKE_HRESULT_CONST(0x8000FFFF);
// This and the next three equal HRESULT_FROM_WIN32 of Win32 codes 5, 6, 14 and 87.
// ERROR_NOT_ENOUGH_MEMORY is 8, so it converts to 0x80070008 and not to E_OUTOFMEMORY.
constexpr HRESULT E_ACCESSDENIED = MAKE_HRESULT_CONST(0x80070005);
constexpr HRESULT E_HANDLE = MAKE_HRESULT_CONST(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MAKE_HRESULT_CONST(0x8007000E);
constexpr HRESULT E_INVALIDARG = MAKE_HRESULT_CONST(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MAKE_HRESULT_CONST(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MAKE_HRESULT_CONST(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MAKE_HRESULT_CONST(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = MAKE_HRESULT_CONST(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = MAKE_HRESULT_CONST(0x80040151);
constexpr HRESULT CO_E_CLASSSTRING = MAKE_HRESULT_CONST(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MAKE_HRESULT_CONST(0x800401F8);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MAKE_HRESULT_CONST(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MAKE_HRESULT_CONST(0x80020003);
// Also the value that a VT_ERROR variant carries to stand for an optional argument left out.
constexpr HRESULT DISP_E_PARAMNOTFOUND = MAKE_HRESULT_CONST(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MAKE_HRESULT_CONST(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MAKE_HRESULT_CONST(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MAKE_HRESULT_CONST(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MAKE_HRESULT_CONST(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MAKE_HRESULT_CONST(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MAKE_HRESULT_CONST(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MAKE_HRESULT_CONST(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = MAKE_HRESULT_CONST(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MAKE_HRESULT_CONST(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MAKE_HRESULT_CONST(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MAKE_HRESULT_CONST(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = MAKE_HRESULT_CONST(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = MAKE_HRESULT_CONST(0x80020011);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MAKE_HRESULT_CONST(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MAKE_HRESULT_CONST(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MAKE_HRESULT_CONST(0x80029C4A);
constexpr HRESULT TYPE_E_INVALIDSTATE = MAKE_HRESULT_CONST(0x80028029);
constexpr HRESULT TYPE_E_REGISTRYACCESS = MAKE_HRESULT_CONST(0x8002801C);
constexpr HRESULT TYPE_E_BADMODULEKIND = MAKE_HRESULT_CONST(0x800288BD);

constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  // Zero stays S_OK, and a value with the top bit set is taken for a finished HRESULT and passes
  // unchanged, so converting twice does no harm. Others keep their low 16 bits under 0x8007: 2
  // becomes 0x80070002.
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                      : static_cast<HRESULT>((e & 0x0000FFFFu) | 0x80070000u);
}

// Win32 error codes that the POSIX forms produce.
constexpr DWORD ERROR_SUCCESS = 0;
// The same value as ERROR_SUCCESS, so a switch can have only one of them.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_PRINTQ_FULL = 61;
constexpr DWORD ERROR_PRINT_CANCELLED = 63;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MORE_DATA = 234;
// Marks the normal end of an enumeration, so loops should stop on it without reporting an error.
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_ACCOUNT_RESTRICTION = 1327;
constexpr DWORD ERROR_ACCOUNT_DISABLED = 1331;
constexpr DWORD ERROR_PASSWORD_EXPIRED = 1330;
constexpr DWORD ERROR_PASSWORD_MUST_CHANGE = 1907;
constexpr DWORD ERROR_ACCOUNT_EXPIRED = 1793;
constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;
constexpr DWORD ERROR_NO_LOGON_SERVERS = 1311;
constexpr DWORD ERROR_BAD_IMPERSONATION_LEVEL = 1346;
constexpr DWORD ERROR_CANT_OPEN_ANONYMOUS = 1347;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_PRINTER_ALREADY_EXISTS = 1802;
constexpr DWORD ERROR_INVALID_DATATYPE = 1804;
constexpr DWORD ERROR_PRINTER_DELETED = 1905;
constexpr DWORD ERROR_SPL_NO_STARTDOC = 3003;
constexpr DWORD ERROR_PRINTER_NOT_FOUND = 3012;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Spooler.
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
// Bits within PRINTER_INFO_4W::Attributes and PRINTER_INFO_5A::Attributes; test them with a mask,
// because a printer can be both local (0x40) and shared (0x8), which gives 0x48.
constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x1;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x2;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x4;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x8;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x10;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x40;

// The spooler's enumeration places the strings in the same buffer as the records, so these
// pointers last only as long as that buffer.
struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};
// The narrow form: its strings are 8-bit char, unlike the 16-bit ones of PRINTER_INFO_4W.
struct PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};
using PRINTER_DEFAULTSW = void;
using PRINTER_DEFAULTSA = void;

// Version information.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFOW {
  // The caller sets this to sizeof(OSVERSIONINFOW) before asking for the version; the size tells
  // the call which form of the record it was given.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
// Five DWORDs and 128 two-byte characters: 20 + 256 = 276. A wider WCHAR or a changed field would
// stop the build here.
static_assert(sizeof(OSVERSIONINFOW) == 276);

// Locale and code pages.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x1;
// Makes a conversion to UTF-16 fail on malformed input. The opposite direction has its own flag
// with another value, 0x80, so the two cannot be swapped.
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LANGID LANG_USER_DEFAULT = 0x0400;
// Comparison results are 1 for less, 2 for equal and 3 for greater, with 0 for a failed call.
// Equality is therefore a test against 2, not against 0 as with strcmp.
constexpr int CSTR_EQUAL = 2;

// System messages.
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
// Leaves marks such as %1 in the text as they are, so a message that expects arguments can be read
// without supplying them.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// Logon.
constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;

// Module files.
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x2;
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
constexpr UINT SHGFI_EXETYPE = 0x2000;
// A resource named by number rather than by text.
inline LPWSTR MAKEINTRESOURCEW(WORD id) noexcept {
  // The number itself becomes the pointer's value, so the result points to no text and must not be
  // read as a string. A WORD keeps it within the low 16 bits, where IS_INTRESOURCE recognises it.
  return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
// Call this before reading a name as text. Values up to 0xFFFF leave 0 after the shift, so number
// 5 gives true; a null pointer does as well.
inline bool IS_INTRESOURCE(LPCWSTR name) noexcept { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

// Registry.
struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
// The root keys are fixed numbers in the form of handles, to be compared and never dereferenced.
// They are macros because a reinterpret_cast cannot initialise a constexpr.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
// Includes KEY_QUERY_VALUE (0x1) and KEY_ENUMERATE_SUB_KEYS (0x8).
constexpr REGSAM KEY_READ = 0x20019;
// Includes KEY_SET_VALUE (0x2) and KEY_CREATE_SUB_KEY (0x4). It shares 0x20000 with KEY_READ, so
// access & KEY_WRITE is not zero even for a read-only mask; test the single rights instead.
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Tells the caller of a create-or-open call which of the two happened; both outcomes are
// successes.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
