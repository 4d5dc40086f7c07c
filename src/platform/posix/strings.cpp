#include "../strings.h"

namespace tessarine::platform {
namespace {

// Case folding for the case-insensitive comparison: ASCII and Latin-1 letters, which is what
// member names, key names and printer names use.
OLECHAR Fold(OLECHAR c) noexcept {
  if (c >= u'a' && c <= u'z') return static_cast<OLECHAR>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<OLECHAR>(c - 0x20);
  return c;
}

template <typename Map>
int Compare(LPCWSTR a, LPCWSTR b, Map map) noexcept {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  for (;; ++a, ++b) {
    const OLECHAR x = map(*a);
    const OLECHAR y = map(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int lstrcmpW(LPCWSTR a, LPCWSTR b) noexcept {
  return Compare(a, b, [](OLECHAR c) { return c; });
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) noexcept { return Compare(a, b, Fold); }

int lstrlenW(LPCWSTR text) noexcept {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int lstrlenA(LPCSTR text) noexcept {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

LPCWSTR PathFindExtensionW(LPCWSTR path) noexcept {
  if (path == nullptr) return nullptr;
  LPCWSTR dot = nullptr;
  LPCWSTR p = path;
  for (; *p != 0; ++p) {
    if (*p == u'.') dot = p;
    else if (*p == u'/' || *p == u'\\' || *p == u' ') dot = nullptr;
  }
  return dot != nullptr ? dot : p;
}

}  // namespace tessarine::platform
