// Strings that a script read with its text-file reader: each character goes back to its byte by
// the fixed Windows-1252 table, and the bytes are printed or written out as hexadecimal text.
#include <cstddef>

#include "core/cp1252.h"
#include "platform/automation.h"
#include "platform/memory.h"
#include "printers.h"

namespace tessarine {
namespace {

std::size_t CharacterCount(BSTR text) noexcept {
  return text == nullptr
             ? 0
             : platform::automation().SysStringByteLen(text) / 2;  // a trailing odd byte is dropped
}

}  // namespace

HRESULT CPrinters::ConvertTextStreamSourcedDataToHexEncodedData(BSTR tssData, BSTR* pHeData) noexcept {
  auto& ole = platform::automation();
  platform::UniqueBstr result(ole.SysAllocString(OLESTR("")));
  if (!result) return E_OUTOFMEMORY;
  if (const std::size_t count = CharacterCount(tssData); count != 0) {
    // Without memory for the working text the result stays empty.
    if (auto text = platform::AllocateBuffer<OLECHAR>(2 * count + 1)) {
      core::MapCp1252ToHex(tssData, count, text.get());
      text[2 * count] = 0;
      result.reset(ole.SysAllocStringLen(text.get(), static_cast<UINT>(2 * count)));
      if (!result) return E_OUTOFMEMORY;
    }
  }
  *pHeData = result.release();
  SaveLastError();
  return S_OK;
}

HRESULT CPrinters::SendTextStreamSourcedDataToPrinter(BSTR prnName, BSTR data, LONG* pSuccess) noexcept {
  *pSuccess = 0;
  if (const std::size_t count = CharacterCount(data); count != 0) {
    // Without memory for the bytes the string counts as empty: nothing is sent.
    if (auto bytes = platform::AllocateBuffer<BYTE>(count)) {
      core::MapCp1252(data, count, bytes.get());
      if (SendRawDataToPrinter(prnName, bytes.get(), static_cast<DWORD>(count))) *pSuccess = 1;
    }
  }
  SaveLastError();
  return S_OK;
}

}  // namespace tessarine
