// The text form in which the module keeps its AppID entries, and its reading into a registry
// tree.
//
// One statement a line; blank lines and lines starting with '#' are ignored, and leading
// blanks only show the nesting:
//
//   root HKEY_CLASSES_ROOT {               a predefined key; its contents up to the matching }
//   key NAME [keep|replace] [= TEXT] [{]   a subkey; keep: it survives removal; replace: it is
//                                          cleared before it is written; = TEXT: its default
//                                          value; {: its contents follow, up to the matching }
//   value NAME = TEXT                      a named string value of the key whose contents these are
//   }                                      end of the contents
//
// NAME and TEXT are words without blanks, or any text in double quotes (which holds no double
// quote). Every name and text may hold %NAME% replacements; %% stands for one percent sign.
// The script holds exactly one root.
#pragma once

#include <cstdint>
#include <string_view>

#include "registry_tree.h"

namespace tessarine::core {

// Reads `script` into `tree` (which must be new). E_FAIL for a script that breaks the rules above,
// E_OUTOFMEMORY when memory is short.
std::int32_t ParseAppIdScript(std::u16string_view script, OwnedRegistryTree& tree) noexcept;

}  // namespace tessarine::core
