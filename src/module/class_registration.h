// The registration operation of each creatable class: writes or removes its registry tree.
#pragma once

#include "platform/win_types.h"

namespace tessarine::module {

HRESULT UpdatePrintersRegistry(bool write) noexcept;
HRESULT UpdateSecurityRegistry(bool write) noexcept;

}  // namespace tessarine::module
