#pragma once

#include <string_view>

namespace quillorchard {

// The running program's bundle identifier, the subsystem of its log lines. Each program defines it.
std::string_view mainBundleIdentifier();

}  // namespace quillorchard
