// The scheduler's answer to a request for its queues, read from its bytes as IPP lays them out:
// a version, a status code and a request id, then groups of attributes, each attribute a tag, a
// name and a value (further values with an empty name), to the end tag.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessarine::platform::posix {

struct QueuesAnswer {
  int status = 0;                  // the answer's status code
  std::vector<std::string> names;  // each printer group's printer-name, in the answer's order
};

// False when the bytes end before the answer does, or do not have its form. Only the first value
// of a printer-name (a name, with or without a language) counts, outside collections, and a name
// with a NUL byte in it is left out (no queue bears it). The end of a collection outside any ends
// the answer, as libcups reads it. May throw std::bad_alloc.
bool ReadQueuesAnswer(const unsigned char* bytes, std::size_t size, QueuesAnswer& answer);

}  // namespace tessarine::platform::posix
