#pragma once

#include <optional>
#include <string_view>

#include "platform/values/URL.hpp"

namespace quillorchard {

// The running program's bundle identifier, the subsystem of its log lines. Each program defines it.
std::string_view mainBundleIdentifier();
// The running program's executable name, the first element of its log categories.
std::string_view mainBundleExecutableName();

// The folder of the program's resources: share/<executable name> beside the folder of the running
// executable, in the build tree as where it is installed.
URL mainBundleResourceURL();
// A file of the resource folder, or none when it is not there.
std::optional<URL> mainBundleURLForResource(std::string_view name, std::string_view extension);

}  // namespace quillorchard
