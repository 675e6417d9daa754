#include "platform/extension/NativeMessagingEnvelope.hpp"

namespace quillorchard {

NativeRequest unwrapRequest(Json object) {
    NativeRequest request;
    const auto requestId = object.find("requestId");
    if (requestId == object.end()) {
        request.inputItem.userInfo = Json{{ExtensionMessageKey, std::move(object)}};
        return request;
    }
    request.requestId = std::move(*requestId);
    object.erase("requestId");
    request.inputItem.userInfo = std::move(object);
    return request;
}

Json wrapReply(const std::optional<Json>& requestId, std::vector<ExtensionItem> items) {
    Json* userInfo = nullptr;
    if (!items.empty() && items.front().userInfo && items.front().userInfo->is_object()) {
        userInfo = &*items.front().userInfo;
    }
    if (!requestId) {
        if (userInfo != nullptr) {
            const auto message = userInfo->find(ExtensionMessageKey);
            if (message != userInfo->end()) {
                return std::move(*message);
            }
        }
        return Json::object();
    }
    Json reply = Json{{"requestId", *requestId}};
    if (userInfo != nullptr) {
        for (auto member = userInfo->begin(); member != userInfo->end(); ++member) {
            if (member.key() != "requestId") {
                reply[member.key()] = std::move(member.value());
            }
        }
    }
    return reply;
}

}  // namespace quillorchard
