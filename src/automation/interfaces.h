// The published interfaces of the component, IPrinters and ISecurity: dual interfaces whose
// call tables continue IDispatch's seven slots in the order clients bind to. The type library
// (tessarine.idl) describes the same slots; a test reads it back and compares.
#pragma once

#include "platform/win_types.h"

namespace tessarine {

// {5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}: the type library, also the module's AppID.
inline constexpr GUID LIBID_Tessarine = {0x5A1C3E27, 0x90B4, 0x4D6F, {0x8E, 0x21, 0xC7, 0xF0, 0x4B, 0x9D, 0x3A, 0x58}};
// The type library's version and locale, as tessarine.idl gives them; loads, registration and
// its removal name the library by them.
inline constexpr WORD kLibraryMajorVersion = 1;
inline constexpr WORD kLibraryMinorVersion = 0;
inline constexpr LCID kLibraryLocale = 0x0409;
// {3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}
inline constexpr CLSID CLSID_Printers = {0x3F8B2D94, 0x6C0E, 0x4A71, {0xB5, 0xD3, 0x92, 0xE6, 0xA4, 0x0C, 0x1F, 0x7B}};
// {7C4E19A2-5B83-4F06-9D2A-E1B6074C83F5}
inline constexpr IID IID_IPrinters = {0x7C4E19A2, 0x5B83, 0x4F06, {0x9D, 0x2A, 0xE1, 0xB6, 0x07, 0x4C, 0x83, 0xF5}};
// {B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}
inline constexpr CLSID CLSID_Security = {0xB2D7F041, 0x3E95, 0x4C28, {0xA6, 0xB1, 0x0F, 0x4C, 0x8E, 0x93, 0xD2, 0x76}};
// {E09A5C3B-71F2-4B84-8C6E-2D53F9A0B714}
inline constexpr IID IID_ISecurity = {0xE09A5C3B, 0x71F2, 0x4B84, {0x8C, 0x6E, 0x2D, 0x53, 0xF9, 0xA0, 0xB7, 0x14}};

// Dispatch identifiers.
inline constexpr DISPID DISPID_GetList = 1;
inline constexpr DISPID DISPID_SendHexEncodedDataToPrinter = 2;
inline constexpr DISPID DISPID_GetErrorString = 3;
inline constexpr DISPID DISPID_ConvertTextStreamSourcedDataToHexEncodedData = 4;
inline constexpr DISPID DISPID_SendTextStreamSourcedDataToPrinter = 500;
inline constexpr DISPID DISPID_Logon = 1;
inline constexpr DISPID DISPID_Logoff = 2;

struct IPrinters : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetList(LONG flagDefaultPrinter, BSTR* pPrinterList) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendHexEncodedDataToPrinter(BSTR prnName, BSTR data, LONG* pSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetErrorString(BSTR* pErrorString) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertTextStreamSourcedDataToHexEncodedData(BSTR tssData, BSTR* pHeData) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendTextStreamSourcedDataToPrinter(BSTR prnName, BSTR data, LONG* pSuccess) = 0;
};

struct ISecurity : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Logon(BSTR userName, BSTR domain, BSTR password, LONG* pSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE Logoff(LONG* pSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetErrorString(BSTR* pErrorString) = 0;
};

}  // namespace tessarine
