// Each class's registration operation: its replacement values and its registry tree, applied
// in the direction asked.
#pragma once

#include "core/registry_tree.h"
#include "core/replacement_map.h"
#include "platform/win_types.h"

namespace tessarine::module {

// The AppID, which is the library identifier, in braced upper-case form.
inline constexpr char16_t kAppIdText[] = u"{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}";

// Module, MODULEGUID, MODULETYPE and APPID, computed afresh.
HRESULT AddModuleReplacements(core::ReplacementMap& map) noexcept;

// Computes the replacement values, adds FriendlyName and writes (true) or removes (false) the tree.
HRESULT UpdateClassRegistry(const core::RegistryTree& tree, const char16_t* friendlyName,
                            bool write) noexcept;

// The registration operations of the two classes, as their class-map entries carry them.
HRESULT UpdatePrintersRegistry(bool write) noexcept;
HRESULT UpdateSecurityRegistry(bool write) noexcept;

}  // namespace tessarine::module
