#pragma once

#include <optional>
#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The user-information keys under which the browser's message and profile travel.
inline constexpr std::string_view ExtensionMessageKey = "message";
inline constexpr std::string_view ExtensionProfileKey = "profile";

// An item of a request or a reply; the user information is a dictionary when present.
struct ExtensionItem {
    std::optional<Json> userInfo;
};

}  // namespace quillorchard
