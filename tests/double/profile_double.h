// Profile strings as a test sets them. Entries are keyed by section and key (compared without
// regard to case, as Windows does); a missing entry gives the default text and leaves
// ERROR_FILE_NOT_FOUND, as on Windows. A failing call (through the call log) gives the default
// text too.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "call_log.h"
#include "platform/profile.h"

namespace tessarine::testing {

class ProfileDouble final : public platform::Profile {
 public:
  explicit ProfileDouble(CallLog& log) : log_(log) {}

  // The entry's text in UTF-16; the narrow form hands out its low eight bits.
  void SetEntry(const std::string& section, const std::string& key, std::u16string text);
  // Sets the default-device entry ("windows", "device").
  void SetDevice(std::u16string text) { SetEntry("windows", "device", std::move(text)); }
  void Clear() { entries_.clear(); }

  DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                          DWORD capacity) noexcept override;
  DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                          DWORD capacity) noexcept override;

 private:
  template <typename Char>
  DWORD Read(const char* call, const Char* section, const Char* key, const Char* defaultText, Char* out,
             DWORD capacity) noexcept;

  CallLog& log_;
  std::map<std::pair<std::string, std::string>, std::u16string> entries_;
};

}  // namespace tessarine::testing
