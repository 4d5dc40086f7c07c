// The automation strings the component relies on, checked against this platform's own form:
// the same expectations hold for Windows' oleaut32 (under Wine) and for our POSIX strings.
#include <gtest/gtest.h>

#include "platform/automation.h"
#include "platform/strings.h"
#include "platform/win_types.h"

namespace tessarine {
namespace {

platform::Automation& ole() { return platform::automation(); }

TEST(AutomationStrings, NullStringCountsAsEmpty) {
  EXPECT_EQ(ole().SysStringByteLen(nullptr), 0u);
  ole().SysFreeString(nullptr);  // does nothing
}

TEST(AutomationStrings, AllocatedStringKeepsLengthAndTerminator) {
  platform::UniqueBstr s(ole().SysAllocString(OLESTR("abc")));
  ASSERT_TRUE(s);
  EXPECT_EQ(ole().SysStringLen(s.get()), 3u);
  EXPECT_EQ(ole().SysStringByteLen(s.get()), 6u);
  EXPECT_EQ(s.get()[3], 0);
}

TEST(AutomationStrings, LengthFormMayHoldEmbeddedZeros) {
  const OLECHAR text[] = {'a', 0, 'b'};
  platform::UniqueBstr s(ole().SysAllocStringLen(text, 3));
  ASSERT_TRUE(s);
  EXPECT_EQ(ole().SysStringLen(s.get()), 3u);
  EXPECT_EQ(s.get()[2], 'b');
}

TEST(AutomationStrings, OddByteLengthIsKept) {
  platform::UniqueBstr s(::SysAllocStringByteLen("abc", 3));
  ASSERT_TRUE(s);
  EXPECT_EQ(ole().SysStringByteLen(s.get()), 3u);
  EXPECT_EQ(ole().SysStringLen(s.get()), 1u);
}

// A length whose byte count does not fit the length field gives no string, not a short one.
TEST(AutomationStrings, ALengthBeyondWhatAStringHoldsGivesNone) {
  for (UINT length : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    BSTR s = ole().SysAllocStringLen(nullptr, length);
    EXPECT_EQ(s, nullptr);
    ole().SysFreeString(s);
  }
}

TEST(AutomationStrings, ConcatenationMakesANewString) {
  platform::UniqueBstr left(ole().SysAllocString(OLESTR("ab")));
  platform::UniqueBstr right(ole().SysAllocString(OLESTR("cd")));
  platform::UniqueBstr joined;
  ASSERT_EQ(ole().VarBstrCat(left.get(), right.get(), joined.put()), S_OK);
  EXPECT_EQ(ole().SysStringLen(joined.get()), 4u);
  EXPECT_EQ(platform::UniqueBstr(ole().SysAllocString(OLESTR("abcd"))).get()[3], joined.get()[3]);
  platform::UniqueBstr withNull;
  ASSERT_EQ(ole().VarBstrCat(nullptr, right.get(), withNull.put()), S_OK);
  EXPECT_EQ(ole().SysStringLen(withNull.get()), 2u);
}

TEST(AutomationVariants, ClearReleasesAStringAndEmpties) {
  VARIANT v;
  ole().VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = ole().SysAllocString(OLESTR("x"));
  EXPECT_EQ(ole().VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(AutomationVariants, IntegerBecomesItsDecimalText) {
  platform::UniqueVariant from, to;
  from->vt = VT_I4;
  from->lVal = -42;
  ASSERT_EQ(ole().VariantChangeType(to.get(), from.get(), 0, VT_BSTR), S_OK);
  ASSERT_EQ(to->vt, VT_BSTR);
  ASSERT_EQ(ole().SysStringLen(to->bstrVal), 3u);
  EXPECT_EQ(to->bstrVal[0], '-');
  EXPECT_EQ(to->bstrVal[2], '2');
}

// The extension is what follows the last point of the last part of a path; a part without one
// has none, and the answer is the end of the path.
TEST(PathExtension, IsTheLastPointOfTheLastPartOrTheEnd) {
  struct Case {
    const OLECHAR* path;
    int extension;  // where the answer points, from the path's start
  };
  // A slash ends a part of a path on the POSIX form; the system's function (Wine's) takes only
  // a backslash.
#ifdef _WIN32
  constexpr bool kSlashEndsAPart = false;
#else
  constexpr bool kSlashEndsAPart = true;
#endif
  const Case cases[] = {
      {OLESTR("C:\\dir\\lib.dll"), 10}, {OLESTR("C:\\dir\\lib.d.tlb"), 12},
      {OLESTR("C:\\dir.d\\lib"), 12},   {OLESTR("/usr/lib.d/module"), kSlashEndsAPart ? 17 : 8},
      {OLESTR("lib.a b"), 7},           {OLESTR("lib"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::lstrlenW(c.path));
    EXPECT_EQ(platform::PathFindExtensionW(c.path) - c.path, c.extension);
  }
}

}  // namespace
}  // namespace tessarine
