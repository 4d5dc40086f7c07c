/*
 * Keeps a list of calls and a plan of failures behind one mutex, and joins the two in Record,
 * which the doubles call to learn whether an operation must fail. FailCall, FailAlways and
 * FailAtIndex only add to the plan, and the readers return copies taken under the lock. Reset
 * empties both, so indices start at 0 again. The free functions at the end hold no state: they
 * turn platform strings into text that can be recorded and compared.
 */
#include "call_log.h"

#include <algorithm>

#include "core/utf8.h"

namespace tessarine::testing {

bool CallLog::Record(std::string_view name, std::string_view arguments) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Taken before the entry is added, so the first call after Reset has index 0.
  const std::size_t index = entries_.size();
  entries_.push_back({std::string(name), std::string(arguments)});
  bool fail = failingIndices_.count(index) != 0;
  for (auto it = plan_.begin(); it != plan_.end(); ++it) {
    if (it->name != name) continue;
    if (it->remaining < 0) {
      fail = true;
      break;
    }
    if (it->remaining == 0) {
      fail = true;
      // The loop must end here, because erasing from the vector invalidates the iterator.
      plan_.erase(it);
      break;
    }
    --it->remaining;
  }
  // Counts the call once, even when both its index and its name were planned to fail.
  if (fail) ++failuresInjected_;
  return fail;
}

void CallLog::FailCall(std::string_view name, int occurrence) {
  std::lock_guard<std::mutex> hold(mutex_);
  // An occurrence of 3 is stored as 2: two calls pass and the third fails. Zero and negative
  // values count as 1, so they cannot turn into the -1 that means always.
  plan_.push_back({std::string(name), std::max(occurrence, 1) - 1});
}

void CallLog::FailAlways(std::string_view name) {
  std::lock_guard<std::mutex> hold(mutex_);
  plan_.push_back({std::string(name), -1});
}

void CallLog::FailAtIndex(std::size_t index) {
  std::lock_guard<std::mutex> hold(mutex_);
  failingIndices_.insert(index);
}

void CallLog::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.clear();
  plan_.clear();
  failingIndices_.clear();
  failuresInjected_ = 0;
}

std::vector<std::string> CallLog::Calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.arguments.empty() ? e.name : e.name + "(" + e.arguments + ")");
  return out;
}

std::vector<std::string> CallLog::Names() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

std::size_t CallLog::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

std::size_t CallLog::CountOf(std::string_view name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}

std::size_t CallLog::FailuresInjected() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return failuresInjected_;
}

std::string Narrow(const char16_t* text) { return text == nullptr ? "(null)" : core::Utf16ToUtf8(text); }

std::string Narrow(const wchar_t* text) { return text == nullptr ? "(null)" : core::Utf16ToUtf8(Text(text)); }

std::u16string Text(const char16_t* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

std::u16string Text(const wchar_t* text) {
  // Windows' wchar_t is a UTF-16 unit; elsewhere only tests pass such text, all of it BMP.
  std::u16string out;
  if (text != nullptr)
    for (; *text != 0; ++text) out += static_cast<char16_t>(*text);
  return out;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Only a to z change (0x61 becomes 0x41); other units must match exactly.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace tessarine::testing
