#pragma once

#include <optional>
#include <string_view>

#include "platform/values/URL.hpp"

namespace quillorchard {

// A folder of the platform layer's own state inside the shared container (".platform/<name>"), created
// when missing. None when there is no container or the folder cannot be made.
std::optional<URL> platformFolder(std::string_view name);

}  // namespace quillorchard
