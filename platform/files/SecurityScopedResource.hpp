#pragma once

#include <filesystem>

#include "platform/values/Result.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// Whether files can be made in the folder; the failure is "no such folder", "not a folder", "not
// writable", or what the file system said.
Result<void> checkWritableFolder(const std::filesystem::path& folder);

// Access to a folder the user picked: granted when it is an existing folder this process may write in.
// Nothing is held while it lasts, so there is no matching call to end it.
bool startAccessingSecurityScopedResource(const URL& url);

}  // namespace quillorchard
