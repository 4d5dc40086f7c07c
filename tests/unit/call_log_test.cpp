/*
 * Checks the call log, which keeps calls in order and also injects failures: Record answers true
 * when the call it notes is one that was set to fail beforehand.
 */
#include "double/call_log.h"

#include <gtest/gtest.h>

namespace tessarine::testing {
namespace {

TEST(CallLog, RecordsCallsInOrderWithArguments) {
  CallLog log;
  EXPECT_FALSE(log.Record("OpenPrinterW", "A"));
  EXPECT_FALSE(log.Record("ClosePrinter"));
  EXPECT_EQ(log.Calls(), (std::vector<std::string>{"OpenPrinterW(A)", "ClosePrinter"}));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"OpenPrinterW", "ClosePrinter"}));
}

TEST(CallLog, FailsTheNamedOccurrenceOnly) {
  CallLog log;
  log.FailCall("Allocate", 2);
  EXPECT_FALSE(log.Record("Allocate"));
  EXPECT_FALSE(log.Record("Other"));
  // Occurrences are counted per name, so the call to Other does not count.
  EXPECT_TRUE(log.Record("Allocate"));
  EXPECT_FALSE(log.Record("Allocate"));
  EXPECT_EQ(log.FailuresInjected(), 1u);
}

TEST(CallLog, FailsByIndexAndAlways) {
  CallLog log;
  log.FailAtIndex(1);
  log.FailAlways("X");
  EXPECT_FALSE(log.Record("A"));
  // Indices count calls of any name from 0: A is 0, B is 1.
  EXPECT_TRUE(log.Record("B"));
  EXPECT_TRUE(log.Record("X"));
  EXPECT_TRUE(log.Record("X"));
}

}  // namespace
}  // namespace tessarine::testing
