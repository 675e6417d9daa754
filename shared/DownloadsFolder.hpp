#pragma once

#include <optional>
#include <string_view>

#include "platform/values/Result.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// Where the bookmark of the folder that downloads go into lives, relative to the container.
inline constexpr std::string_view downloadsFolderBookmarkPath = "preferences/downloads.pref";

// The folder downloads go into, read and logged as every bookmark is; none when no usable one is chosen.
std::optional<URL> readDownloadsFolder();
// The chosen folder, or why there is none ("none chosen", "the chosen folder was replaced", or why the
// choice cannot be read), without logging: for screens and checks that show the reason.
Result<URL> chosenDownloadsFolder();
// Makes the folder the one downloads go into; false when it cannot take them or was not stored.
bool storeDownloadsFolder(const URL& folder);

}  // namespace quillorchard
