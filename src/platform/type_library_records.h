// A type library as plain constant data: the library's attributes, its type descriptions in
// index order and their member functions. Where the platform has no binary type-library
// format of its own, its type-library service serves such a record; on Windows the same
// record is what a test compares the compiled library against.
#pragma once

#include <span>

#include "win_types.h"

namespace tessarine::platform {

struct ParameterRecord {
  const OLECHAR* name;
  VARTYPE type;    // VT_I4, VT_BSTR, ...
  bool byPointer;  // a VT_PTR to `type`
  USHORT flags;    // PARAMFLAG_*
};

struct FunctionRecord {
  const OLECHAR* name;
  MEMBERID memberId;
  USHORT slot;  // index in the call table; the byte offset is slot times the pointer size
  const OLECHAR* helpString;
  std::span<const ParameterRecord> parameters;
};

// A coclass names its implemented interfaces by their index within the library.
struct ImplementedRecord {
  UINT typeIndex;
  INT flags;  // IMPLTYPEFLAG_*
};

struct TypeRecord {
  const OLECHAR* name;
  TYPEKIND kind;  // TKIND_COCLASS, or TKIND_DISPATCH for a dual interface
  GUID guid;
  const OLECHAR* helpString;
  WORD majorVersion;
  WORD minorVersion;
  WORD flags;             // TYPEFLAG_*, as the library records them
  USHORT callTableSlots;  // a dual interface: every slot, IUnknown's and IDispatch's included
  std::span<const ImplementedRecord> implemented;
  std::span<const FunctionRecord> functions;
};

struct LibraryRecord {
  const OLECHAR* name;
  const OLECHAR* helpString;
  GUID guid;
  WORD majorVersion;
  WORD minorVersion;
  LCID locale;
  SYSKIND system;
  WORD flags;  // LIBFLAG_*
  std::span<const TypeRecord> types;
};

}  // namespace tessarine::platform
