/*
 * Serves the last-error and message calls from the posix error code and message table. Both
 * FormatMessage forms run through one template, ignoring the source, language and insert
 * arguments. A text it allocates comes from malloc, so LocalFree is what releases it.
 */
#include "../system_messages.h"

#include <cstdlib>
#include <cstring>

#include "../own_forms.h"
#include "last_error.h"

namespace tessarine::platform {
namespace {

// Our message texts are ASCII, so the narrow and the wide forms carry the same characters.
template <typename Char>
DWORD FormatFromTable(DWORD flags, DWORD messageId, Char* buffer, DWORD size) noexcept {
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
    posix::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = posix::MessageText(messageId);
  if (text == nullptr) {
    posix::SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const std::size_t length = std::strlen(text);
  Char* out = buffer;
  // With this flag `buffer` is really the address of a pointer that receives the new block, and
  // `size` is not consulted.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    out = static_cast<Char*>(std::malloc((length + 1) * sizeof(Char)));
    if (out == nullptr) {
      posix::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<Char**>(buffer) = out;
  } else if (buffer == nullptr || size <= length) {
    // The size counts characters and must leave room for the terminator: a text of 5 needs at
    // least 6.
    posix::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended when widened.
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
  out[length] = 0;
  // The count leaves out the terminator.
  return static_cast<DWORD>(length);
}

class PosixSystemMessages final : public SystemMessages {
 public:
  DWORD GetLastError() noexcept override { return posix::LastError(); }
  void SetLastError(DWORD code) noexcept override { posix::SetLastError(code); }
  DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                       va_list*) noexcept override {
    return FormatFromTable(flags, messageId, buffer, size);
  }
  DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                       va_list*) noexcept override {
    return FormatFromTable(flags, messageId, buffer, size);
  }
  HLOCAL LocalFree(HLOCAL memory) noexcept override {
    // Must stay paired with the malloc in FormatFromTable; null is accepted, and the null returned
    // means success.
    std::free(memory);
    return nullptr;
  }
};

}  // namespace

SystemMessages& OwnSystemMessages() noexcept {
  static PosixSystemMessages messages;
  return messages;
}

}  // namespace tessarine::platform
