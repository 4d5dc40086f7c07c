// Bytes sent through the platform's own spooler reach the rig's emulated printer exactly.
#include <gtest/gtest.h>

#include "printing_rig.h"

namespace tessarine::testing {
namespace {

// Each test sends a fixed set of bytes through a Printers object, one as hexadecimal text and one
// as a TextStream string, then polls the rig's folder until a job file holds exactly those bytes.
TEST(RawPrinting, EveryByteValueArrivesAsSentFromHexadecimalText) {
  OwnPrinters p;
  const auto bytes = EveryByteValue();
  // Counted before the send, because the wait starts at the file numbered one higher: with 3 jobs
  // here it looks at job-4.bin first.
  const int before = ReceivedJobs("A");
  platform::UniqueBstr name = Text("A");
  platform::UniqueBstr hex = HexText(bytes);
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  ASSERT_EQ(success, 1) << "error " << p.printers.lastError();
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("A", before, bytes, &newest))
      << "no job holds the 256 bytes; the newest holds " << newest.size();
}

TEST(RawPrinting, OneMebibyteArrivesAsSentFromATextStreamString) {
  OwnPrinters p;
  const auto bytes = PseudoRandomBytes(1 << 20);
  const int before = ReceivedJobs("C");
  platform::UniqueBstr name = Text("C");
  // One character per byte, so 1,048,576 characters, zeros included; the string is allocated by
  // length, not up to a terminator.
  platform::UniqueBstr text = TextOfBytes(bytes);
  LONG success = -1;
  ASSERT_EQ(p.printers.SendTextStreamSourcedDataToPrinter(name.get(), text.get(), &success), S_OK);
  ASSERT_EQ(success, 1) << "error " << p.printers.lastError();
  std::vector<unsigned char> newest;
  EXPECT_TRUE(WaitForJobHolding("C", before, bytes, &newest))
      << "no job holds the 1 MiB; the newest holds " << newest.size() << " bytes";
}

}  // namespace
}  // namespace tessarine::testing
