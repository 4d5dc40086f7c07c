// Reads one secret line as the client's logon does (from the terminal when there is one) and
// writes its bytes in hexadecimal, so that a test can see the UTF-8 that the logon would get.
// The test types a made-up text; a real password never passes through here.
#include <cstdio>
#include <string>

#include "platform/console.h"

int main() {
  tessarine::platform::UseBinaryStandardStreams();
  std::string secret;
  if (!tessarine::platform::ReadSecretLine("Password: ", false, secret)) {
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
