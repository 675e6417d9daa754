#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/extension/ExtensionItem.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// A request as it came over the wire: enveloped ({"requestId", "message", "profile"}) or bare (the
// message itself).
struct NativeRequest {
    std::optional<Json> requestId;
    ExtensionItem inputItem;
};

NativeRequest unwrapRequest(Json object);

// The reply object for the wire: enveloped replies carry the requestId and the reply item's user
// information; bare replies are the reply dictionary itself ({} when there is none). The items' values
// are moved into the reply, not copied.
Json wrapReply(const std::optional<Json>& requestId, std::vector<ExtensionItem> items);

}  // namespace quillorchard
