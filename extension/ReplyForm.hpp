#pragma once

#include <string_view>

#include "platform/extension/ExtensionContext.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// Completes the request with one reply item holding the reply dictionary under the message key.
void completeWithReply(ExtensionContext& context, std::string_view messageKey, Json reply);
// The same for a reply dictionary that its owner keeps as well: it is shared, not copied.
void completeWithReply(ExtensionContext& context, std::string_view messageKey,
                       std::shared_ptr<const Json> reply);

}  // namespace quillorchard
