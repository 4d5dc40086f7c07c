// The Windows-1252 mapping against the system's own code page 1252.
#include "../cp1252_reference.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace tessarine::testing {
namespace {

TEST(Cp1252Reference, EveryCodeUnitMapsAsTheSystemsCodePageSays) {
  ExpectCp1252MatchesReference([](std::uint8_t byte) -> long {
    const char in[1] = {static_cast<char>(byte)};
    WCHAR out[2] = {};
    if (::MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, in, 1, out, 2) != 1) return -1;
    return static_cast<long>(out[0]);
  });
}

}  // namespace
}  // namespace tessarine::testing
