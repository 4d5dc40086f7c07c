// Text between the console (UTF-8) and automation strings (UTF-16).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tessarine::tool {

using Wide = std::basic_string<OLECHAR>;

Wide FromUtf8(const std::string& text);
std::string ToUtf8(const OLECHAR* text, std::size_t length);
std::string ToUtf8(BSTR text);  // a null string is empty

// A secret as an automation string (null when memory is short). `utf8` is erased, and the
// conversion's own copy is wiped before it is freed.
BSTR SecretString(std::string& utf8);

// The system's message for a code or status result, without its line end; empty when it has none.
std::string SystemMessage(DWORD id);
// The system's message for a status result followed by its code ("... (0x8007007E)"), or the
// code alone when the system has no message for it.
std::string StatusText(HRESULT status);
// The same for a failure about `subject` (a file, say): the place that the system's text keeps
// for it ("%1 is not a valid Win32 application.") is filled with `subject`.
std::string StatusText(HRESULT status, const std::string& subject);

}  // namespace tessarine::tool
