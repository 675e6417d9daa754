#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Where the bookmark of the folder that downloads go into lives, relative to the container.
inline constexpr std::string_view downloadsFolderBookmarkPath = "preferences/downloads.pref";

// Why the folder cannot take downloads ("no such folder", "not a folder", "not writable", or what the
// file system said), or none when it can.
std::optional<std::string> downloadsFolderProblem(const std::filesystem::path& folder);

}  // namespace quillorchard
