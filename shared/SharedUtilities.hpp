#pragma once

#include <optional>
#include <string_view>

#include "platform/values/URL.hpp"

namespace quillorchard {

// The shared app-group container, looked up anew on every call; none when the user has no home.
std::optional<URL> getAppSandboxDirectory();
// The container's sub-folder, created with its parents when nothing is there. A creation failure is
// only logged: the caller's next file operation in it reports its own error.
std::optional<URL> ensureFolderInAppSandboxDirectoryExists(std::string_view folder);
// The folder that the bookmark file at the container-relative path names; none when the file is
// missing or unreadable, or the bookmark does not resolve or is stale.
std::optional<URL> readBookmark(std::string_view path);
// Writes a bookmark of the folder to the container-relative path, replacing an earlier one; false when
// the folder may not be accessed or the bookmark could not be made or written.
bool createBookmark(const URL& url, std::string_view path);

}  // namespace quillorchard
