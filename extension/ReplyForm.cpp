#include "extension/ReplyForm.hpp"

namespace quillorchard {

void completeWithReply(ExtensionContext& context, std::string_view messageKey, Json reply) {
    Json userInfo = Json::object();
    userInfo[std::string(messageKey)] = std::move(reply);
    context.completeRequest(singleItem(ExtensionItem{std::move(userInfo), std::nullopt}));
}

void completeWithReply(ExtensionContext& context, std::string_view messageKey,
                       std::shared_ptr<const Json> reply) {
    context.completeRequest(
        singleItem(ExtensionItem{Json::object(), SharedMember{std::string(messageKey), std::move(reply)}}));
}

}  // namespace quillorchard
