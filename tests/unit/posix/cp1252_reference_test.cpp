// The Windows-1252 mapping against glibc's iconv table of CP1252.
#include "../cp1252_reference.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace tessarine::testing {
namespace {

TEST(Cp1252Reference, EveryCodeUnitMapsAsIconvsTableSays) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  ExpectCp1252MatchesReference([cd](std::uint8_t byte) -> long {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return -1;
    if (sizeof out - outLeft != 2) return -1;
    return out[0] | (out[1] << 8);
  });
  iconv_close(cd);
}

}  // namespace
}  // namespace tessarine::testing
