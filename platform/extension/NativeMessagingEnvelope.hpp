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

// The reply object for the wire, as its value and its member held shared.
struct WireReply {
    ReplyValue value;
    std::optional<SharedMember> sharedMember;
};

// Enveloped replies carry the requestId and the reply item's user information, whose shared member stays
// shared; bare replies are the reply dictionary itself ({} when there is none), shared when it is. The
// items' values are moved into the reply, not copied.
WireReply wrapReply(const std::optional<Json>& requestId, std::vector<ExtensionItem> items);

}  // namespace quillorchard
