// Resources of a module on POSIX, where shared objects carry none of their own.
//
// A module that carries resources exports, as the C symbol "TessarineResources", a table of
// them ended by an entry whose type is null. Each entry is one resource of the Windows form
// "type, identifier, bytes": the type by name ("TYPELIB", "REGISTRY", "TYPELIBRECORD", compared
// without regard to case as Windows does), the identifier by number (1 for the type library and
// its record, 101 for the module's own registry script). The bytes are constant and live as long as the module.
//
// The module-image service reads the table of the module whose handle it is given:
// FindResourceW(module, MAKEINTRESOURCEW(id), u"TYPE") finds the entry, LoadResource and
// LockResource give its bytes and SizeofResource their count. To add a resource to the
// shared library, add an entry to src/module/library/resources.cpp.
#pragma once

#include <cstddef>

#include "types.h"

extern "C" {

struct TessarineResource {
  const char16_t* type;
  WORD id;
  const void* data;
  std::size_t size;
};

}  // extern "C"

namespace tessarine::platform::posix {
inline constexpr const char* kResourceTableSymbol = "TessarineResources";
}  // namespace tessarine::platform::posix
