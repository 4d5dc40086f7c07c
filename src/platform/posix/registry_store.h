// Where the POSIX registry store lives: the setting TESSARINE_REGISTRY names its file; without
// it, /var/lib/tessarine/registry.db for root and
// ${XDG_DATA_HOME:-~/.local/share}/tessarine/registry.db for other users (XDG_DATA_HOME only
// where it is an absolute path).
#pragma once

#include <string>

namespace tessarine::platform::posix {

std::string RegistryStoreLocation();

}  // namespace tessarine::platform::posix
