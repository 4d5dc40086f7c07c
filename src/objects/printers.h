// CPrinters: the Printers class. It lists the machine's printers and sends bytes to one of them
// as a raw print job; each method saves the thread's last error code for GetErrorString.
//
// Where each part lives: the printer list output and GetErrorString in printers.cpp (the list
// read from the spooler in printer_list.cpp), the raw job in raw_print_job.cpp, hex printing in
// hex_printing.cpp, the TextStream methods in text_stream_data.cpp, object identity and safety
// options in printers_identity.cpp, and late-bound dispatch in automation/printers_dispatch.cpp.
#pragma once

#include "automation/interfaces.h"
#include "module/object_identity.h"
#include "platform/win_types.h"

namespace tessarine {

class CPrinters final : public IPrinters, public IObjectSafety, public IProvideClassInfo {
 public:
  CPrinters() noexcept = default;
  CPrinters(const CPrinters&) = delete;
  CPrinters& operator=(const CPrinters&) = delete;

  // The instance creator: a plain object, or with `outer` the inner part of an aggregate.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) noexcept;

  // The final construction step: m_lastError 0 and m_isNT from the platform's version record.
  void FinalConstruct() noexcept;

  // Steps of the creation protocol (module/creation.h).
  void Aggregate(IUnknown* outer) noexcept { m_identity.Aggregate(outer); }
  // The object's own interface search, which never delegates to an outer object.
  HRESULT OwnQueryInterface(REFIID riid, void** ppv) noexcept;
  // As at the last Release: the object is gone and the module unlocked.
  void Destroy() noexcept;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return m_identity.QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return m_identity.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return m_identity.Release(); }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) noexcept override;

  // IPrinters
  HRESULT STDMETHODCALLTYPE GetList(LONG flagDefaultPrinter, BSTR* pPrinterList) noexcept override;
  HRESULT STDMETHODCALLTYPE SendHexEncodedDataToPrinter(BSTR prnName, BSTR data, LONG* pSuccess) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(BSTR* pErrorString) noexcept override;
  HRESULT STDMETHODCALLTYPE ConvertTextStreamSourcedDataToHexEncodedData(BSTR tssData,
                                                                         BSTR* pHeData) noexcept override;
  HRESULT STDMETHODCALLTYPE SendTextStreamSourcedDataToPrinter(BSTR prnName, BSTR data,
                                                               LONG* pSuccess) noexcept override;

  // IObjectSafety
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                                      DWORD* pdwEnabledOptions) noexcept override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                                      DWORD dwEnabledOptions) noexcept override;

  // IProvideClassInfo
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) noexcept override;

  // Submits the bytes as one RAW job titled "Tessarine Print Job"; true only when every
  // spooler call succeeded and every byte was written. Leaves the last error as the spooler did.
  bool SendRawDataToPrinter(LPCWSTR printerName, const BYTE* data, DWORD length) noexcept;

  DWORD lastError() const noexcept { return m_lastError; }
  bool isNT() const noexcept { return m_isNT; }
  // Tests only: the platform family that chooses the wide or the narrow system calls.
  void SetNtFamilyForTesting(bool isNT) noexcept { m_isNT = isNT; }

 private:
  // The completion rule: every method but GetErrorString ends by saving the last error.
  void SaveLastError() noexcept;


  DWORD m_safetyOptions = 0;
  module::ObjectIdentity<CPrinters, LONG> m_identity{*this};
  DWORD m_lastError = 0;
  bool m_isNT = false;
};

}  // namespace tessarine
