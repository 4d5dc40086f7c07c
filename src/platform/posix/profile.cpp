// Profile strings. The one entry the component reads, section "windows", key "device", is made
// from CUPS's default queue as "NAME,tessarine,CUPS:NAME" (printer, driver, port); every other
// request, and the device entry when CUPS has no default (or one whose name has a comma), gives
// the default text.
#include "../profile.h"

#include <string>
#include <vector>

#include "../own_forms.h"
#include "cups_enumeration.h"
#include "last_error.h"
#include "core/utf8.h"

namespace tessarine::platform {
namespace {

template <typename Char>
bool EqualsAsciiIgnoringCase(const Char* text, const char* ascii) noexcept {
  if (text == nullptr) return false;
  for (; *ascii != 0; ++text, ++ascii) {
    Char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    if (c != static_cast<Char>(*ascii)) return false;
  }
  return *text == 0;
}

enum class Entry { kFound, kNone, kUnread };

// The device entry's UTF-8 text; kUnread, with the thread's last error set, when the scheduler
// could not be asked.
Entry DeviceEntry(std::string& entry) noexcept {
  std::vector<posix::CupsQueue> queues;
  try {
    if (!posix::TakeCupsQueues(queues)) return Entry::kUnread;
    for (const auto& q : queues) {
      if (q.isDefault) {
        // A reader takes the printer's name up to the entry's first comma. Windows allows none
        // in a printer's name, CUPS does: such a default is left unnamed rather than cut into
        // the name of another queue.
        if (q.name.find(',') != std::string::npos) return Entry::kNone;
        entry = q.name + ",tessarine,CUPS:" + q.name;
        return Entry::kFound;
      }
    }
  } catch (...) {
    posix::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Entry::kUnread;
  }
  return Entry::kNone;
}

// Copies as much of the text as fits with its terminator, as Windows does; the count copied.
template <typename Char, typename Source>
DWORD CopyOut(const Source* text, std::size_t length, Char* out, DWORD capacity) noexcept {
  if (out == nullptr || capacity == 0) return 0;
  DWORD n = 0;
  for (; n < length && n + 1 < capacity; ++n) out[n] = static_cast<Char>(text[n]);
  out[n] = 0;
  return n;
}

template <typename Char>
std::size_t LengthOf(const Char* text) noexcept {
  std::size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

template <typename Char>
DWORD ReadEntry(const Char* section, const Char* key, const Char* defaultText, Char* out,
                DWORD capacity) noexcept {
  std::string entry;
  const Entry found = EqualsAsciiIgnoringCase(section, "windows") && EqualsAsciiIgnoringCase(key, "device")
                          ? DeviceEntry(entry)
                          : Entry::kNone;
  if (found == Entry::kFound) {
    if constexpr (sizeof(Char) == 1) {
      return CopyOut(entry.c_str(), entry.size(), out, capacity);
    } else {
      try {
        const std::u16string wide = core::Utf8ToUtf16(entry);
        return CopyOut(wide.c_str(), wide.size(), out, capacity);
      } catch (...) {
        posix::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      }
    }
  } else if (found == Entry::kNone) {
    // As on Windows, an entry that does not exist leaves "file not found" behind; a scheduler
    // that did not answer leaves its own code, so that a list without its default printer says
    // why.
    posix::SetLastError(ERROR_FILE_NOT_FOUND);
  }
  return CopyOut(defaultText, LengthOf(defaultText), out, capacity);
}

class CupsProfile final : public Profile {
 public:
  DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                          DWORD capacity) noexcept override {
    return ReadEntry(section, key, defaultText, out, capacity);
  }
  DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                          DWORD capacity) noexcept override {
    return ReadEntry(section, key, defaultText, out, capacity);
  }
};

}  // namespace

Profile& OwnProfile() noexcept {
  static CupsProfile profile;
  return profile;
}

}  // namespace tessarine::platform
