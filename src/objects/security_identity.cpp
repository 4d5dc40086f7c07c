#include "security.h"

namespace tessarine {

HRESULT CSecurity::QueryInterface(REFIID, void** ppv) noexcept {
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}
ULONG CSecurity::AddRef() noexcept { return static_cast<ULONG>(++m_refCount); }
ULONG CSecurity::Release() noexcept { return static_cast<ULONG>(--m_refCount); }

}  // namespace tessarine
