// The shared library's resource table: what the DLL carries as Windows resources, and the type
// library as a record besides, read through the module-image service
// (platform/posix/module_resources.h).
#include <cstddef>

#include "automation/type_library_description.h"
#include "platform/posix/module_resources.h"

extern const unsigned char kTypeLibraryResource[];
extern const std::size_t kTypeLibraryResourceSize;
extern const unsigned char kAppIdScriptResource[];
extern const std::size_t kAppIdScriptResourceSize;

extern "C" const TessarineResource TessarineResources[] = {
    {u"TYPELIB", 1, kTypeLibraryResource, kTypeLibraryResourceSize},
    {u"REGISTRY", 101, kAppIdScriptResource, kAppIdScriptResourceSize},
    // What the POSIX type-library service serves: the same library as a record.
    {u"TYPELIBRECORD", 1, &tessarine::automation::TypeLibraryDescription(),
     sizeof(tessarine::platform::LibraryRecord)},
    {nullptr, 0, nullptr, 0},  // the end of the table
};
