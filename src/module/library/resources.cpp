// The shared library's resource table: what the DLL carries as Windows resources, read
// through the module-image service (platform/posix/module_resources.h).
#include <cstddef>

#include "automation/type_library_description.h"
#include "platform/posix/module_resources.h"

// The type library: on POSIX its resource is the library record that the POSIX type-library
// service serves (the compiled library's bytes stay embedded for tools that read them).
extern const unsigned char kTypeLibraryResource[];
extern const std::size_t kTypeLibraryResourceSize;

extern "C" const TessarineResource TessarineResources[] = {
    {u"TYPELIB", 1, &tessarine::automation::TypeLibraryDescription(), sizeof(tessarine::platform::LibraryRecord)},
    {nullptr, 0, nullptr, 0},  // the end of the table
};
