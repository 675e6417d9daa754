#pragma once

#include <filesystem>
#include <optional>

namespace quillorchard {

// The user's home folder: $HOME when it is absolute, else the password database's entry.
std::optional<std::filesystem::path> homeFolder();
// $XDG_DATA_HOME, defaulting to ~/.local/share.
std::optional<std::filesystem::path> dataHome();
// $XDG_CONFIG_HOME, defaulting to ~/.config.
std::optional<std::filesystem::path> configHome();

}  // namespace quillorchard
