// Owns one open registry key and closes it through the registry in force.
#pragma once

#include <utility>

#include "platform/registry.h"

namespace tessarine::module {

class UniqueKey {
 public:
  UniqueKey() noexcept = default;
  UniqueKey(UniqueKey&& other) noexcept : key_(other.release()) {}
  // Moving a key onto itself keeps it open: release() nulls key_ before reset() stores the same
  // handle again, so there is no old one to close.
  UniqueKey& operator=(UniqueKey&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueKey() { reset(); }

  HKEY get() const noexcept { return key_; }
  explicit operator bool() const noexcept { return key_ != nullptr; }
  HKEY release() noexcept { return std::exchange(key_, nullptr); }
  void reset(HKEY key = nullptr) noexcept {
    HKEY old = std::exchange(key_, key);
    if (old != nullptr) platform::registry().RegCloseKey(old);
  }
  // Closes the held key first, as the caller overwrites key_ through this pointer and the old
  // handle would be lost.
  HKEY* put() noexcept {
    reset();
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tessarine::module
