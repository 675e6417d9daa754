#pragma once

#include <string_view>

namespace quillorchard {

// The running program's bundle identifier, the subsystem of its log lines. Each program defines it.
std::string_view mainBundleIdentifier();
// The running program's executable name, the first element of its log categories.
std::string_view mainBundleExecutableName();

}  // namespace quillorchard
