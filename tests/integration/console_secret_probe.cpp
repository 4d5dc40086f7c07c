// Reads one secret line as the client's logon does (from the terminal when there is one; with
// --password-stdin as that option reads it, after a prompt of the probe's own) and writes its
// bytes in hexadecimal, so that a test can see the UTF-8 that the logon would get.
// The test types a made-up text; a real password never passes through here.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

int main(int argc, char** argv) {
  tessarine::platform::UseBinaryStandardStreams();
  const bool fromStandardInput = argc > 1 && std::strcmp(argv[1], "--password-stdin") == 0;
  if (fromStandardInput) {
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
  }
  std::string secret;
  if (!tessarine::platform::ReadSecretLine("Password: ", fromStandardInput, secret)) {
    std::fputs("no line\n", stdout);
    return 1;
  }
  std::string hex = "read";
  for (unsigned char c : secret) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02X", c);
    hex += digits;
  }
  std::fputs((hex + "\n").c_str(), stdout);
  tessarine::platform::EraseSecret(secret);
  return 0;
}
