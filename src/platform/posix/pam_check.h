// The password check of a logon: the PAM service's authentication and account management.
#pragma once

#include <string>

#include "types.h"

namespace tessarine::platform::posix {

// The PAM service the check uses: TESSARINE_PAM_SERVICE, else "tessarine" (which the install
// step writes under /etc/pam.d).
std::string PamServiceName();

// Checks the user's password and that the account may log on now. ERROR_SUCCESS with the
// name PAM settled on in *resolvedUser; else the Win32 code Windows gives for the same
// failure. The password is handed to PAM's conversation only, and is not kept.
DWORD CheckPassword(const char* userName, const char* password, std::string* resolvedUser) noexcept;

}  // namespace tessarine::platform::posix
