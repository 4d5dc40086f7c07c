/*
 * String helpers over zero-terminated text, where null counts as empty except in
 * PathFindExtensionW, which returns it; both comparisons share one loop and differ only in the
 * mapping applied to each unit.
 */
#include "../strings.h"

#include "core/case_fold.h"

namespace tessarine::platform {
namespace {

template <typename Map>
int Compare(LPCWSTR a, LPCWSTR b, Map map) noexcept {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  for (;; ++a, ++b) {
    const OLECHAR x = map(*a);
    const OLECHAR y = map(*b);
    // A prefix sorts first, its terminator being the smaller unit: "ab" against "abc" gives -1.
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int lstrcmpW(LPCWSTR a, LPCWSTR b) noexcept {
  return Compare(a, b, [](OLECHAR c) { return c; });
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) noexcept { return Compare(a, b, core::FoldCase); }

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

// "x.tar.gz" gives ".gz"; "a.b/c" gives the terminator, as the slash discards the earlier dot.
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
