// The shared library's resource table: what the DLL carries as Windows resources, read
// through the module-image service (platform/posix/module_resources.h).
#include <cstddef>

#include "platform/posix/module_resources.h"

extern const unsigned char kTypeLibraryResource[];
extern const std::size_t kTypeLibraryResourceSize;

extern "C" const TessarineResource TessarineResources[] = {
    {u"TYPELIB", 1, kTypeLibraryResource, kTypeLibraryResourceSize},
    {nullptr, 0, nullptr, 0},  // the end of the table
};
