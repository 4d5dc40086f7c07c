// The check of the Windows-1252 mapping of all 65,536 code units against an independent table
// (iconv on Linux, the system's code page 1252 on Windows): the table says which character each
// byte 0x80..0x9F stands for; the mapping must give those bytes for those characters, the byte
// of the same value for U+0000..U+00FF, and 0 for everything else.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>

#include "core/cp1252.h"

namespace tessarine::testing {

// `decode` gives the character of a byte in the reference table, or -1 when it has none.
inline void ExpectCp1252MatchesReference(const std::function<long(std::uint8_t)>& decode) {
  std::array<int, 0x10000> expected{};
  for (unsigned u = 0; u < 0x100; ++u) expected[u] = static_cast<int>(u);
  std::set<unsigned> unassigned;
  int assigned = 0;
  for (unsigned b = 0x80; b <= 0x9F; ++b) {
    const long unit = decode(static_cast<std::uint8_t>(b));
    // References differ on whether an unassigned byte decodes to the control of its own value.
    if (unit < 0x100) {
      unassigned.insert(b);
      continue;
    }
    ASSERT_LT(unit, 0x10000) << "byte " << b;
    expected[static_cast<std::size_t>(unit)] = static_cast<int>(b);
    ++assigned;
  }
  EXPECT_EQ(assigned, 27);
  EXPECT_EQ(unassigned, (std::set<unsigned>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));

  std::array<int, 256> sources{};
  for (unsigned u = 0; u < 0x10000; ++u) {
    const std::uint8_t got = core::Cp1252ByteFromChar(static_cast<std::uint16_t>(u));
    ASSERT_EQ(got, expected[u]) << "code unit " << std::hex << u;
    ++sources[got];
  }
  // An unassigned byte comes only from the code unit of its own value.
  for (unsigned b : unassigned) EXPECT_EQ(sources[b], 1) << "byte " << std::hex << b;
}

}  // namespace tessarine::testing
