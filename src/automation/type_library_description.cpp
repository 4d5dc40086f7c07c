#include "type_library_description.h"

#include "interfaces.h"

namespace tessarine::automation {
namespace {

using platform::FunctionRecord;
using platform::ImplementedRecord;
using platform::ParameterRecord;
using platform::TypeRecord;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr WORD kDualInterfaceFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
// IUnknown's three slots and IDispatch's four come first.
constexpr USHORT kFirstOwnSlot = 7;

constexpr ParameterRecord kGetListParameters[] = {
    {OLESTR("flagDefaultPrinter"), VT_I4, false, kIn},
    {OLESTR("pPrinterList"), VT_BSTR, true, kOutRetval},
};
constexpr ParameterRecord kSendHexParameters[] = {
    {OLESTR("prnName"), VT_BSTR, false, kIn},
    {OLESTR("data"), VT_BSTR, false, kIn},
    {OLESTR("pSuccess"), VT_I4, true, kOutRetval},
};
constexpr ParameterRecord kPrintersErrorStringParameters[] = {
    {OLESTR("pErrorString"), VT_BSTR, true, kOutRetval},
};
constexpr ParameterRecord kConvertParameters[] = {
    {OLESTR("tssData"), VT_BSTR, false, kIn},
    {OLESTR("pHeData"), VT_BSTR, true, kOutRetval},
};
constexpr ParameterRecord kSendTextStreamParameters[] = {
    {OLESTR("prnName"), VT_BSTR, false, kIn},
    {OLESTR("data"), VT_BSTR, false, kIn},
    {OLESTR("pSuccess"), VT_I4, true, kOutRetval},
};

constexpr FunctionRecord kPrintersFunctions[] = {
    {OLESTR("GetList"), DISPID_GetList, kFirstOwnSlot + 0,
     OLESTR("method GetList(): Retrieves a string with a seiries of printer names, each terminated by the LF "
            "character. If flagDefaultPrinter is true, then the default printer is terminated a CR LF "
            "combination."),
     kGetListParameters},
    {OLESTR("SendHexEncodedDataToPrinter"), DISPID_SendHexEncodedDataToPrinter, kFirstOwnSlot + 1,
     OLESTR("method SendHexEncodedDataToPrinter(): Sends the specified string of hexadecimal encoded data to "
            "the specified printer."),
     kSendHexParameters},
    {OLESTR("GetErrorString"), DISPID_GetErrorString, kFirstOwnSlot + 2,
     OLESTR("method GetErrorString(): Returns a string indicating the reason for failure of the previous "
            "function call."),
     kPrintersErrorStringParameters},
    {OLESTR("ConvertTextStreamSourcedDataToHexEncodedData"),
     DISPID_ConvertTextStreamSourcedDataToHexEncodedData, kFirstOwnSlot + 3,
     OLESTR("method ConvertTextStreamSourcedDataToHexEncodedData(): Retrieves a string that contains the "
            "results of converting the unicode string to ANSI and then hex encoding it."),
     kConvertParameters},
    {OLESTR("SendTextStreamSourcedDataToPrinter"), DISPID_SendTextStreamSourcedDataToPrinter,
     kFirstOwnSlot + 4,
     OLESTR("method SendTextStreamSourcedDataToPrinter(): Sends the specified string of TextStream sourced "
            "data to the specified printer. Use this function to pass in a string returned by the TextStream "
            "object of the FileSystemObject."),
     kSendTextStreamParameters},
};

constexpr ParameterRecord kLogonParameters[] = {
    {OLESTR("userName"), VT_BSTR, false, kIn},
    {OLESTR("domain"), VT_BSTR, false, kIn},
    {OLESTR("password"), VT_BSTR, false, kIn},
    {OLESTR("pSuccess"), VT_I4, true, kOutRetval},
};
constexpr ParameterRecord kLogoffParameters[] = {
    {OLESTR("pSuccess"), VT_I4, true, kOutRetval},
};
constexpr ParameterRecord kSecurityErrorStringParameters[] = {
    {OLESTR("pErrorString"), VT_BSTR, true, kOutRetval},
};

constexpr FunctionRecord kSecurityFunctions[] = {
    {OLESTR("Logon"), DISPID_Logon, kFirstOwnSlot + 0,
     OLESTR(
         "method Logon(): Gives the running application a security level equivalent to the specified user."),
     kLogonParameters},
    {OLESTR("Logoff"), DISPID_Logoff, kFirstOwnSlot + 1,
     OLESTR("method Logoff(): Reverts back to the previous security context."), kLogoffParameters},
    {OLESTR("GetErrorString"), DISPID_GetErrorString, kFirstOwnSlot + 2, OLESTR("method GetErrorString"),
     kSecurityErrorStringParameters},
};

constexpr ImplementedRecord kPrintersImplements[] = {{kPrintersInterfaceIndex, IMPLTYPEFLAG_FDEFAULT}};
constexpr ImplementedRecord kSecurityImplements[] = {{kSecurityInterfaceIndex, IMPLTYPEFLAG_FDEFAULT}};

constexpr TypeRecord kTypes[] = {
    {OLESTR("Printers"),
     TKIND_COCLASS,
     CLSID_Printers,
     OLESTR("Printers Class"),
     1,
     0,
     TYPEFLAG_FCANCREATE,
     0,
     kPrintersImplements,
     {}},
    {OLESTR("IPrinters"),
     TKIND_DISPATCH,
     IID_IPrinters,
     OLESTR("IPrinters Interface"),
     0,
     0,
     kDualInterfaceFlags,
     kFirstOwnSlot + 5,
     {},
     kPrintersFunctions},
    {OLESTR("Security"),
     TKIND_COCLASS,
     CLSID_Security,
     OLESTR("Security Class"),
     1,
     0,
     TYPEFLAG_FCANCREATE,
     0,
     kSecurityImplements,
     {}},
    {OLESTR("ISecurity"),
     TKIND_DISPATCH,
     IID_ISecurity,
     OLESTR("ISecurity Interface"),
     0,
     0,
     kDualInterfaceFlags,
     kFirstOwnSlot + 3,
     {},
     kSecurityFunctions},
};

constexpr platform::LibraryRecord kLibrary = {
    OLESTR("Tessarine"),
    OLESTR("Tessarine 1.0 Type Library"),
    LIBID_Tessarine,
    kLibraryMajorVersion,
    kLibraryMinorVersion,
    kLibraryLocale,
    SYS_WIN32,
    0,
    kTypes,
};

}  // namespace

const platform::LibraryRecord& TypeLibraryDescription() noexcept { return kLibrary; }

}  // namespace tessarine::automation
