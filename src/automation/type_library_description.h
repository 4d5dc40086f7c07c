// The component's type library as constant data: what the compiled library (tessarine.idl)
// says, item for item. The POSIX type-library service serves it; under Windows a test reads
// the compiled library back and compares it with this.
#pragma once

#include "platform/type_library_records.h"

namespace tessarine::automation {

const platform::LibraryRecord& TypeLibraryDescription() noexcept;

// Index of each type description within the library.
inline constexpr UINT kPrintersClassIndex = 0;
inline constexpr UINT kPrintersInterfaceIndex = 1;
inline constexpr UINT kSecurityClassIndex = 2;
inline constexpr UINT kSecurityInterfaceIndex = 3;

}  // namespace tessarine::automation
