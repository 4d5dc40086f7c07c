#include "printers.h"

namespace tessarine {

HRESULT CPrinters::QueryInterface(REFIID, void** ppv) noexcept {
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}
ULONG CPrinters::AddRef() noexcept { return static_cast<ULONG>(++m_refCount); }
ULONG CPrinters::Release() noexcept { return static_cast<ULONG>(--m_refCount); }
HRESULT CPrinters::GetInterfaceSafetyOptions(REFIID, DWORD*, DWORD*) noexcept { return E_NOTIMPL; }
HRESULT CPrinters::SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) noexcept { return E_NOTIMPL; }

}  // namespace tessarine
