// Type libraries and type information for the POSIX form (ITypeLib, ITypeInfo and their records).
#pragma once

#include "oleauto_types.h"

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
