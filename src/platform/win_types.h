// The Windows types, constants and interfaces that the component speaks in.
// On Windows they come from the SDK headers; on POSIX from our own definitions under the same
// names, so that the code in core/, objects/, automation/ and module/ is the same on both.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <objsafe.h>
#include <shellapi.h>
#include <shlwapi.h>
#else
#include "posix/types.h"
#include "posix/oleauto_types.h"
#include "posix/com_types.h"
#include "posix/oleauto_api.h"
#endif

#include <cstddef>
#include <cstdint>

static_assert(sizeof(WCHAR) == 2, "automation text is UTF-16");
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(HRESULT) == 4);
