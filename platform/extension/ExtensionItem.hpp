#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The user-information keys under which the browser's message and profile travel.
inline constexpr std::string_view ExtensionMessageKey = "message";
inline constexpr std::string_view ExtensionProfileKey = "profile";

// An item of a request or a reply; the user information is a dictionary when present.
struct ExtensionItem {
    std::optional<Json> userInfo;
    // A member of the user information that is not copied into it.
    std::optional<SharedMember> sharedUserInfo = std::nullopt;
};

// A list of just this item, moved in: a braced list would copy its value, which may be large.
inline std::vector<ExtensionItem> singleItem(ExtensionItem item) {
    std::vector<ExtensionItem> items;
    items.push_back(std::move(item));
    return items;
}

}  // namespace quillorchard
