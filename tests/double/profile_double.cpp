/*
 * Answers the profile-string calls from a map in memory. The wide and the narrow form share the
 * Read template, which folds section and key, records the call, looks the pair up and copies out
 * either the entry or the caller's default text.
 */
#include "profile_double.h"

#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

template <typename Char>
std::string Key(const Char* text) {
  std::string out;
  // A null section or key is logged and looked up as this ordinary text.
  if (text == nullptr) return "(null)";
  for (const Char* p = text; *p != 0; ++p) out += static_cast<char>(*p);
  return Lower(out);
}

template <typename Char, typename Source>
DWORD CopyOut(const Source* text, std::size_t length, Char* out, DWORD capacity) {
  if (out == nullptr || capacity == 0) return 0;
  DWORD n = 0;
  // Keeps one place for the terminator and returns the count without it: "abc" with capacity 3
  // gives "ab" and 2.
  for (; n < length && n + 1 < capacity; ++n) out[n] = static_cast<Char>(text[n]);
  out[n] = 0;
  return n;
}

}  // namespace

void ProfileDouble::SetEntry(const std::string& section, const std::string& key, std::u16string text) {
  entries_[{Lower(section), Lower(key)}] = std::move(text);
}

template <typename Char>
DWORD ProfileDouble::Read(const char* call, const Char* section, const Char* key, const Char* defaultText,
                          Char* out, DWORD capacity) noexcept {
  const std::string s = Key(section), k = Key(key);
  const bool fail = log_.Record(call, s + "," + k + "," + Key(defaultText) + "," + std::to_string(capacity));
  // A planned failure is turned into a missing entry, so both take the default-text path below and
  // leave the same error.
  const auto found = fail ? entries_.end() : entries_.find({s, k});
  if (found != entries_.end()) return CopyOut(found->second.c_str(), found->second.size(), out, capacity);
  platform::systemMessages().SetLastError(2);  // ERROR_FILE_NOT_FOUND
  // A null default keeps length 0, so CopyOut writes an empty string without reading the pointer.
  std::size_t length = 0;
  if (defaultText != nullptr)
    while (defaultText[length] != 0) ++length;
  return CopyOut(defaultText, length, out, capacity);
}

DWORD ProfileDouble::GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                                       DWORD capacity) noexcept {
  return Read("GetProfileStringW", section, key, defaultText, out, capacity);
}

DWORD ProfileDouble::GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                                       DWORD capacity) noexcept {
  return Read("GetProfileStringA", section, key, defaultText, out, capacity);
}

}  // namespace tessarine::testing
