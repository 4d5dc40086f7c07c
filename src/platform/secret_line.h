// One line of secret text, read a byte at a time so that no buffer of a stream library holds a
// copy of it, into a string that grows by hand so that each shorter copy is wiped before its
// memory goes back. Both console forms read a password so.
#pragma once

#include <string>

#include "console.h"

namespace tessarine::platform {

// `next` gives the next byte of input, or -1 at its end; it is not called again after the line
// end. The line end ("\n" or "\r\n") is not kept. False when input ends before any byte.
template <typename NextByte>
bool ReadSecretBytes(NextByte next, std::string& line) {
  EraseSecret(line);
  line.reserve(128);
  bool any = false;
  for (int c = next(); c >= 0; c = next()) {
    any = true;
    if (c == '\n') break;
    if (line.size() == line.capacity()) {
      std::string larger;
      larger.reserve(2 * line.capacity());
      larger.assign(line);
      EraseSecret(line);
      line.swap(larger);
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') {
    line.back() = 0;
    line.pop_back();
  }
  return any;
}

}  // namespace tessarine::platform
