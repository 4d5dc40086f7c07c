// The module's AppID entries, kept in its own file as the text resource "REGISTRY" 101.
#pragma once

#include "core/registry_tree.h"
#include "platform/win_types.h"

namespace tessarine::module {

inline constexpr WORD kAppIdScriptResourceId = 101;

// Reads and parses the AppID script from the module's file.
HRESULT LoadAppIdEntries(core::OwnedRegistryTree& tree) noexcept;

// Writes the entries; when any step fails they are removed again at once and the writing's
// failure is returned.
HRESULT WriteAppIdEntries() noexcept;
HRESULT RemoveAppIdEntries() noexcept;

}  // namespace tessarine::module
