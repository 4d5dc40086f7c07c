// A date outside the range the platform can show has no text: converting it to a string fails
// instead of computing a calendar date from an out-of-range day count.
#include <gtest/gtest.h>

#include <limits>

#include "platform/automation.h"

namespace tessarine {
namespace {

TEST(VariantDateText, DateOutsideTheShownYearsHasNoText) {
  const double dates[] = {1e300, -1e300, std::numeric_limits<double>::infinity(), 2958466.5, -657436.0};
  for (double date : dates) {
    SCOPED_TRACE(date);
    platform::UniqueVariant from, to;
    from->vt = VT_DATE;
    from->date = date;
    const HRESULT hr = platform::automation().VariantChangeType(to.get(), from.get(), 0, VT_BSTR);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(to->vt, VT_EMPTY);
  }
}

TEST(VariantDateText, DateInsideTheShownYearsHasText) {
  platform::UniqueVariant from, to;
  from->vt = VT_DATE;
  from->date = 2958465.0;  // 31 December 9999
  ASSERT_EQ(platform::automation().VariantChangeType(to.get(), from.get(), 0, VT_BSTR), S_OK);
  ASSERT_EQ(to->vt, VT_BSTR);
  EXPECT_GT(platform::automation().SysStringLen(to->bstrVal), 0u);
}

}  // namespace
}  // namespace tessarine
