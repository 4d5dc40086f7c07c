// Writing a registry tree into the registry and removing it again.
#pragma once

#include "core/registry_tree.h"
#include "core/replacement_map.h"
#include "platform/win_types.h"

namespace tessarine::module {

// The class trees and the AppID entries follow the same key rules with a few differences:
// at writing, an AppID key that cannot be opened for reading and writing is opened for reading
// only before it is created; at removal, AppID keys are deleted one by one without their
// subkeys, and their named values are deleted, while a class tree's keys go with everything
// beneath them.
enum class TreeRules { ClassTree, AppIdEntries };

HRESULT WriteRegistryTree(const core::RegistryTree& tree, const core::ReplacementMap& map,
                          TreeRules rules) noexcept;
HRESULT RemoveRegistryTree(const core::RegistryTree& tree, const core::ReplacementMap& map,
                           TreeRules rules) noexcept;

// Removes `name` under `parent` with everything beneath it; a key that does not exist counts as
// removed.
HRESULT RemoveKeyWithSubkeys(HKEY parent, LPCWSTR name) noexcept;

}  // namespace tessarine::module
