#pragma once

#include <optional>
#include <string_view>

#include "platform/values/URL.hpp"

namespace quillorchard {

// The app group that both programs belong to.
inline constexpr std::string_view appGroupIdentifier = "group.org.quillorchard.Safari";

// The shared container of an app group: $XDG_DATA_HOME/Quillorchard/<group>, with XDG_DATA_HOME
// defaulting to ~/.local/share. None when the user has no home folder to put it in.
std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(std::string_view groupIdentifier);

}  // namespace quillorchard
