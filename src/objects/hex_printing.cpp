// Bytes written by the client as hexadecimal text, printed as one raw job.
#include <cstddef>

#include "core/hex_decode.h"
#include "platform/automation.h"
#include "platform/memory.h"
#include "printers.h"

namespace tessarine {

HRESULT CPrinters::SendHexEncodedDataToPrinter(BSTR prnName, BSTR data, LONG* pSuccess) noexcept {
  *pSuccess = 0;
  const std::size_t count =
      core::HexByteCount(data == nullptr ? 0 : platform::automation().SysStringByteLen(data));
  if (count != 0) {
    // Without memory for the bytes the text counts as empty: nothing is sent.
    if (auto bytes = platform::AllocateBuffer<BYTE>(count)) {
      core::DecodeHex(data, count, bytes.get());
      if (SendRawDataToPrinter(prnName, bytes.get(), static_cast<DWORD>(count))) *pSuccess = 1;
    }
  }
  SaveLastError();
  return S_OK;
}

}  // namespace tessarine
