// Automation strings: a 32-bit byte count just before the text, the text, then a zero code
// unit. The block starts 8 bytes before the text so that the text stays 8-byte aligned.
#include <cstdlib>
#include <cstring>

#include "../own_forms.h"
#include "../automation.h"
#include "com_types.h"
#include "oleauto_api.h"

namespace {

// Distance from the start of the malloc block to the text pointer that callers hold. AllocateBytes
// adds it and SysFreeString subtracts it, so the two must agree. The count fills the last 4 of
// these 8 bytes; the first 4 are padding that is never set.
constexpr std::size_t kHeader = 8;

// A null source gives zeroed text of the asked length, which VarBstrCat then fills itself. Null
// comes back when the length is too large or memory is short.
BSTR AllocateBytes(const void* source, UINT byteLength) noexcept {
  // Keeps header, text and terminator together within 32 bits: the largest length let through is
  // 0xFFFFFFE8.
  if (byteLength > 0xFFFFFFF0u - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + byteLength + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const std::uint32_t stored = byteLength;
  std::memcpy(block + kHeader - sizeof(stored), &stored, sizeof(stored));
  unsigned char* text = block + kHeader;
  if (source != nullptr) {
    std::memcpy(text, source, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  // Terminates odd byte lengths too: one zero byte at the end and a whole zero unit after.
  std::memset(text + byteLength, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) noexcept {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept {
  // Checked before the multiplication, which would wrap in 32 bits: 0x80000000 units would become
  // 0 bytes.
  if (length > (0xFFFFFFF0u - kHeader) / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) noexcept { return AllocateBytes(bytes, length); }

// Reads the stored count instead of scanning for a zero, so embedded zeros are counted. The
// pointer must be the start of a text laid out by AllocateBytes; null counts as empty.
UINT SysStringByteLen(BSTR text) noexcept {
  if (text == nullptr) return 0;
  std::uint32_t stored;
  std::memcpy(&stored, reinterpret_cast<unsigned char*>(text) - sizeof(stored), sizeof(stored));
  return stored;
}

// An odd trailing byte is dropped: 5 bytes give 2 units.
UINT SysStringLen(BSTR text) noexcept { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) noexcept {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kHeader);
}

// Null operands count as empty, so two nulls give an allocated string of length 0. The old value
// of *result is overwritten without being freed, and stays as it was on failure.
HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept {
  if (result == nullptr) return E_INVALIDARG;
  const UINT leftBytes = SysStringByteLen(left);
  const UINT rightBytes = SysStringByteLen(right);
  // Written as a subtraction because leftBytes + rightBytes could wrap and pass the test.
  if (rightBytes > 0xFFFFFFF0u - kHeader - leftBytes) return E_OUTOFMEMORY;
  BSTR joined = AllocateBytes(nullptr, leftBytes + rightBytes);
  if (joined == nullptr) return E_OUTOFMEMORY;
  auto* bytes = reinterpret_cast<unsigned char*>(joined);
  // The length test also keeps a null operand away from memcpy.
  if (leftBytes != 0) std::memcpy(bytes, left, leftBytes);
  if (rightBytes != 0) std::memcpy(bytes + leftBytes, right, rightBytes);
  *result = joined;
  return S_OK;
}

// Releases nothing, so a variant that already owns a string or an object must go through
// VariantClear instead.
void VariantInit(VARIANTARG* variant) noexcept {
  variant->vt = VT_EMPTY;
  variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* variant) noexcept {
  if (variant == nullptr) return E_INVALIDARG;
  // A by-reference variant does not own what it points to, so it is only reset to empty.
  if ((variant->vt & VT_BYREF) == 0) {
    switch (variant->vt) {
      case VT_BSTR:
        SysFreeString(variant->bstrVal);
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (variant->punkVal != nullptr) variant->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Without this, clearing the destination would destroy the source as well.
  if (destination == source) return S_OK;
  // Done before the string is duplicated, so a failed allocation leaves the destination empty, its
  // old value gone.
  VariantClear(destination);
  VARIANT copy = *source;
  if ((source->vt & VT_BYREF) == 0) {
    if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
      // Copies by byte count, which preserves embedded zeros and odd lengths.
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                           SysStringByteLen(source->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal != nullptr) {
      // Both variants now hold the pointer, and VariantClear releases once for each.
      source->punkVal->AddRef();
    }
  }
  *destination = copy;
  return S_OK;
}

namespace tessarine::platform {
namespace {

// The leading :: in each body selects the global function; without it the method would call
// itself.
class PosixAutomation final : public Automation {
 public:
  BSTR SysAllocString(const OLECHAR* text) noexcept override { return ::SysAllocString(text); }
  BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept override {
    return ::SysAllocStringLen(text, length);
  }
  UINT SysStringLen(BSTR text) noexcept override { return ::SysStringLen(text); }
  UINT SysStringByteLen(BSTR text) noexcept override { return ::SysStringByteLen(text); }
  void SysFreeString(BSTR text) noexcept override { ::SysFreeString(text); }
  HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept override {
    return ::VarBstrCat(left, right, result);
  }
  void VariantInit(VARIANTARG* variant) noexcept override { ::VariantInit(variant); }
  HRESULT VariantClear(VARIANTARG* variant) noexcept override { return ::VariantClear(variant); }
  HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept override {
    return ::VariantCopy(destination, source);
  }
  HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                            VARTYPE type) noexcept override {
    return ::VariantChangeType(destination, source, flags, type);
  }
};

}  // namespace

Automation& OwnAutomation() noexcept {
  // Built on the first call and shared by every later caller, who must not delete it.
  static PosixAutomation automation;
  return automation;
}

}  // namespace tessarine::platform
