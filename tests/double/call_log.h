// What the test double of the platform seam records, and which calls it makes fail.
//
// Every operation of a double records one entry: its name and, where the test needs them, its
// arguments ("OpenPrinterW(Zebra)"). Before recording, the double asks the log whether this call
// must fail, so a test can fail any call or allocation: by name and occurrence, or by its index
// among all calls (the failure-point sweep).
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::testing {

class CallLog {
 public:
  // Records the call and answers true when the plan says it must fail.
  bool Record(std::string_view name, std::string_view arguments = {});

  // The `occurrence`-th call of `name` from now (1 = the next) fails.
  void FailCall(std::string_view name, int occurrence = 1);
  // Every call of `name` from now fails.
  void FailAlways(std::string_view name);
  // The call with this index (0-based, counting every recorded call since Reset) fails.
  void FailAtIndex(std::size_t index);

  // Forgets the record and the plan.
  void Reset();

  std::vector<std::string> Calls() const;  // "Name(arguments)", or "Name" without arguments
  std::vector<std::string> Names() const;  // names only
  std::size_t Count() const;
  std::size_t CountOf(std::string_view name) const;
  std::size_t FailuresInjected() const;

 private:
  struct Planned {
    std::string name;
    int remaining;  // calls of `name` still to pass before the failing one; -1: always
  };
  struct Entry {
    std::string name;
    std::string arguments;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<Planned> plan_;
  std::set<std::size_t> failingIndices_;
  std::size_t failuresInjected_ = 0;
};

// UTF-16 text to UTF-8, for recording arguments and for test messages. Null gives "(null)".
std::string Narrow(const char16_t* text);
std::string Narrow(const wchar_t* text);

// A platform string as UTF-16, for lookups and comparisons. Null gives an empty text.
std::u16string Text(const char16_t* text);
std::u16string Text(const wchar_t* text);

// Equality with the ASCII letters folded together, as the doubles compare paths and names.
bool SameText(std::u16string_view a, std::u16string_view b);

}  // namespace tessarine::testing
