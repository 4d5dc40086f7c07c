// Any bytes as the scheduler's answer to a request for its queues. Where libcups reads a whole
// answer from them, so does the reader here (which takes some broken forms that libcups refuses),
// and both have the same status, and the printer names here are libcups' printer-name values (the
// first value of each, a name with or without a language) in its order, but for those with a NUL
// byte, which libcups cuts there and which are left out here; and an answer here is one whatever
// bytes follow it.
#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "double/ipp_bytes.h"
#include "platform/posix/cups_answer.h"

using tessarine::platform::posix::QueuesAnswer;
using tessarine::platform::posix::ReadQueuesAnswer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QueuesAnswer ours;
  const bool read = ReadQueuesAnswer(data, size, ours);

  tessarine::testing::IppBytes source{data, size};
  ipp_t* ipp = ippNew();
  if (ippReadIO(&source, tessarine::testing::ReadIppBytes, 1, nullptr, ipp) == IPP_STATE_DATA) {
    if (!read || ours.status != ippGetStatusCode(ipp)) std::abort();
    std::vector<std::string> names;
    for (ipp_attribute_t* a = ippFirstAttribute(ipp); a != nullptr; a = ippNextAttribute(ipp)) {
      const ipp_tag_t tag = ippGetValueTag(a);
      const char* name = ippGetName(a);
      const char* text = ippGetString(a, 0, nullptr);
      if (ippGetGroupTag(a) == IPP_TAG_PRINTER && (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG) &&
          name != nullptr && std::strcmp(name, "printer-name") == 0 && text != nullptr)
        names.emplace_back(text);
    }
    // libcups cuts a name at a NUL byte; those are left out here, so ours are some of its names.
    std::size_t at = 0;
    for (const auto& name : ours.names) {
      while (at < names.size() && names[at] != name) ++at;
      if (at == names.size()) std::abort();
      ++at;
    }
  }
  ippDelete(ipp);

  if (read) {
    std::vector<std::uint8_t> longer(data, data + size);
    longer.push_back(0x04);
    QueuesAnswer again;
    if (!ReadQueuesAnswer(longer.data(), longer.size(), again) || again.names != ours.names ||
        again.status != ours.status)
      std::abort();
  }
  return 0;
}
