/*
 * Ends a request with a single reply item. The reply dictionary goes under the message key, either
 * inside the item's own dictionary or as a shared member beside an empty one.
 */
#include "extension/ReplyForm.hpp"

namespace quillorchard {

void completeWithReply(ExtensionContext& context, std::string_view messageKey, Json reply) {
    context.completeRequest(
        singleItem(ExtensionItem{objectWithMember(std::string(messageKey), std::move(reply)), std::nullopt}));
}

void completeWithReply(ExtensionContext& context, std::string_view messageKey,
                       std::shared_ptr<const Json> reply) {
    context.completeRequest(
        singleItem(ExtensionItem{Json::object(), SharedMember{std::string(messageKey), std::move(reply)}}));
}

}  // namespace quillorchard
