// Bytes in memory as the source that libcups' ippReadIO reads an IPP message from (POSIX only).
#pragma once

#include <cups/ipp.h>

#include <cstddef>
#include <cstring>

namespace tessarine::testing {

struct IppBytes {
  const void* at;
  std::size_t left;
};

// ippReadIO's read callback: the next bytes of an IppBytes, none once they are used up.
inline ssize_t ReadIppBytes(void* source, ipp_uchar_t* buffer, std::size_t length) {
  auto* s = static_cast<IppBytes*>(source);
  if (length > s->left) length = s->left;
  std::memcpy(buffer, s->at, length);
  s->at = static_cast<const unsigned char*>(s->at) + length;
  s->left -= length;
  return static_cast<ssize_t>(length);
}

}  // namespace tessarine::testing
