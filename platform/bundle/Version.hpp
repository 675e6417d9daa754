#pragma once

#include <string_view>

namespace quillorchard {

// The project's version, as CMake's project() gives it.
std::string_view projectVersion();

// "Quillorchard/VERSION", sent as the User-Agent unless a request names its own.
std::string_view userAgent();

}  // namespace quillorchard
