#pragma once

#include <optional>
#include <string_view>

#include "platform/url/URL.hpp"

namespace quillorchard {

// The shared app-group container, looked up anew on every call; none when the user has no home.
std::optional<URL> getAppSandboxDirectory();
// The container's sub-folder, created with its parents when nothing is there. A creation failure is
// only logged: the caller's next file operation in it reports its own error.
std::optional<URL> ensureFolderInAppSandboxDirectoryExists(std::string_view folder);

}  // namespace quillorchard
