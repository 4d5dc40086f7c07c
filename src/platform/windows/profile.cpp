#include "../profile.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

class WindowsProfile final : public Profile {
 public:
  DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                          DWORD capacity) noexcept override {
    return ::GetProfileStringW(section, key, defaultText, out, capacity);
  }
  DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                          DWORD capacity) noexcept override {
    return ::GetProfileStringA(section, key, defaultText, out, capacity);
  }
};

}  // namespace

Profile& OwnProfile() noexcept {
  static WindowsProfile profile;
  return profile;
}

}  // namespace tessarine::platform
