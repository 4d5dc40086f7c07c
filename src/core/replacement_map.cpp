/*
 * Keeps a small list of named values and expands %NAME% places from it. Add and Find search the
 * list in order with the same case-folding comparison, and Fill looks up each name through Find.
 * Exceptions for lack of memory are turned into a status here, because the methods are noexcept.
 */
#include "replacement_map.h"

#include <new>

#include "case_fold.h"
#include "registration_status.h"

namespace tessarine::core {

bool NamesEqual(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::int32_t ReplacementMap::Add(std::u16string_view name, std::u16string_view value) noexcept {
  if (name.empty() || name.size() > kMaxNameLength) return kStatusFail;
  try {
    // Replacing in place keeps each name unique under case folding; the spelling added first
    // stays.
    for (auto& entry : entries_) {
      if (NamesEqual(entry.name, name)) {
        entry.value.assign(value);
        return kStatusOk;
      }
    }
    entries_.push_back({std::u16string(name), std::u16string(value)});
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

const std::u16string* ReplacementMap::Find(std::u16string_view name) const noexcept {
  for (const auto& entry : entries_)
    if (NamesEqual(entry.name, name)) return &entry.value;
  return nullptr;
}

std::int32_t ReplacementMap::Fill(std::u16string_view text, std::u16string& out) const noexcept {
  try {
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t percent = text.find(u'%', i);
      if (percent == std::u16string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      out.append(text.substr(i, percent - i));
      const std::size_t close = text.find(u'%', percent + 1);
      if (close == std::u16string_view::npos) return kStatusFail;
      // For "a%%b" the closing sign directly follows the opening one, so the name is empty and the
      // output is "a%b".
      const std::u16string_view name = text.substr(percent + 1, close - percent - 1);
      if (name.empty()) {
        out.push_back(u'%');
      } else {
        if (name.size() > kMaxNameLength) return kStatusFail;
        const std::u16string* value = Find(name);
        if (value == nullptr) return kStatusFail;
        // The value is copied as it is and not scanned again, so a percent sign inside it stays
        // literal and values cannot nest.
        out.append(*value);
      }
      i = close + 1;
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace tessarine::core
