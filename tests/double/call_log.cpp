#include "call_log.h"

#include <algorithm>

namespace tessarine::testing {

bool CallLog::Record(std::string_view name, std::string_view arguments) {
  std::lock_guard<std::mutex> hold(mutex_);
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
      plan_.erase(it);
      break;
    }
    --it->remaining;
  }
  if (fail) ++failuresInjected_;
  return fail;
}

void CallLog::FailCall(std::string_view name, int occurrence) {
  std::lock_guard<std::mutex> hold(mutex_);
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

namespace {

template <typename Char>
std::string NarrowUnits(const Char* text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (const Char* p = text; *p != 0; ++p) {
    char32_t c = static_cast<char16_t>(*p);
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(p[1]) - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string Narrow(const char16_t* text) { return NarrowUnits(text); }
std::string Narrow(const wchar_t* text) { return NarrowUnits(text); }

}  // namespace tessarine::testing
