// Profile strings: the default-device entry ("windows", "device").
#pragma once

#include "services.h"
#include "win_types.h"

namespace tessarine::platform {

// The destructor is protected and not virtual, so code holding a Profile pointer cannot delete the
// service; whoever made the concrete object ends its life.
class Profile {
 public:
  virtual DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                                  DWORD capacity) noexcept = 0;
  virtual DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                                  DWORD capacity) noexcept = 0;

 protected:
  ~Profile() = default;
};

}  // namespace tessarine::platform
