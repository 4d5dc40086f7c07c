// The main of the tests of the real module, whose path comes as the argument after Google
// Test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "module_loader.h"

namespace tessarine::testing {
namespace {

std::string modulePath;

}  // namespace

const std::string& ModulePath() { return modulePath; }

}  // namespace tessarine::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE-PATH\n", argv[0]);
    return 2;
  }
  tessarine::testing::modulePath = argv[1];
  return RUN_ALL_TESTS();
}
