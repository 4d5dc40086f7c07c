// Bytes sent through the platform's own spooler reach the rig's emulated printer exactly.
#include <gtest/gtest.h>

#include "printing_rig.h"

namespace tessarine::testing {
namespace {

TEST(RawPrinting, EveryByteValueArrivesAsSentFromHexadecimalText) {
  OwnPrinters p;
  const auto bytes = EveryByteValue();
  const int before = ReceivedJobs("A");
  platform::UniqueBstr name = Text("A");
  platform::UniqueBstr hex = HexText(bytes);
  LONG success = -1;
  ASSERT_EQ(p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success), S_OK);
  ASSERT_EQ(success, 1) << "error " << p.printers.lastError();
  std::vector<unsigned char> received;
  ASSERT_TRUE(WaitForJob("A", before + 1, &received));
  EXPECT_EQ(received, bytes);
}

TEST(RawPrinting, OneMebibyteArrivesAsSentFromATextStreamString) {
  OwnPrinters p;
  const auto bytes = PseudoRandomBytes(1 << 20);
  const int before = ReceivedJobs("C");
  platform::UniqueBstr name = Text("C");
  platform::UniqueBstr text = TextOfBytes(bytes);
  LONG success = -1;
  ASSERT_EQ(p.printers.SendTextStreamSourcedDataToPrinter(name.get(), text.get(), &success), S_OK);
  ASSERT_EQ(success, 1) << "error " << p.printers.lastError();
  std::vector<unsigned char> received;
  ASSERT_TRUE(WaitForJob("C", before + 1, &received));
  ASSERT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace tessarine::testing
