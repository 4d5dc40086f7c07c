// Profile strings. (Not yet built: every entry reads as its default.)
#include "../profile.h"

#include "../own_forms.h"

namespace tessarine::platform {
namespace {

template <typename Char>
DWORD CopyDefault(const Char* defaultText, Char* out, DWORD capacity) noexcept {
  if (out == nullptr || capacity == 0) return 0;
  DWORD n = 0;
  if (defaultText != nullptr)
    for (; defaultText[n] != 0 && n + 1 < capacity; ++n) out[n] = defaultText[n];
  out[n] = 0;
  return n;
}

class CupsProfile final : public Profile {
 public:
  DWORD GetProfileStringW(LPCWSTR, LPCWSTR, LPCWSTR defaultText, LPWSTR out, DWORD capacity) noexcept override {
    return CopyDefault(defaultText, out, capacity);
  }
  DWORD GetProfileStringA(LPCSTR, LPCSTR, LPCSTR defaultText, LPSTR out, DWORD capacity) noexcept override {
    return CopyDefault(defaultText, out, capacity);
  }
};

}  // namespace

Profile& OwnProfile() noexcept {
  static CupsProfile profile;
  return profile;
}

}  // namespace tessarine::platform
