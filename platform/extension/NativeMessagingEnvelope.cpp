/*
 * Converts between wire objects and extension items. unwrapRequest splits off a requestId, or
 * wraps a bare message under the message key. wrapReply reads only the first reply item and builds
 * either the bare message or an envelope headed by the requestId. Values are moved rather than
 * copied throughout.
 */
#include "platform/extension/NativeMessagingEnvelope.hpp"

namespace quillorchard {

NativeRequest unwrapRequest(Json object) {
    NativeRequest request;
    const auto requestId = object.find("requestId");
    // A bare request such as {"a":1} becomes the user information {"message":{"a":1}}, with no
    // requestId.
    if (requestId == object.end()) {
        // Not a braced list: that would copy the message, which may be large.
        request.inputItem.userInfo = objectWithMember(std::string(ExtensionMessageKey), std::move(object));
        return request;
    }
    // {"requestId":7,"message":m,"profile":p} gives requestId 7 and the user information
    // {"message":m,"profile":p}; the id is moved out before its member is erased.
    request.requestId = std::move(*requestId);
    object.erase("requestId");
    request.inputItem.userInfo = std::move(object);
    return request;
}

WireReply wrapReply(const std::optional<Json>& requestId, std::vector<ExtensionItem> items) {
    Json* userInfo = nullptr;
    std::optional<SharedMember> shared;
    // Only the first item counts, and its user information only when it is an object; an empty
    // list yields {} or an envelope holding just the requestId.
    if (!items.empty()) {
        if (items.front().userInfo && items.front().userInfo->is_object()) {
            userInfo = &*items.front().userInfo;
        }
        shared = std::move(items.front().sharedUserInfo);
    }
    // A bare reply prefers a shared message member, then an inline one, and otherwise is {}.
    if (!requestId) {
        if (shared && shared->key == ExtensionMessageKey) {
            return {std::move(shared->value), std::nullopt};
        }
        if (userInfo != nullptr) {
            const auto message = userInfo->find(ExtensionMessageKey);
            if (message != userInfo->end()) {
                return {std::move(*message), std::nullopt};
            }
        }
        return {Json::object(), std::nullopt};
    }
    Json value = Json::object();
    Json::object_t::Container& members = value.get_ref<Json::object_t&>();
    members.reserve(1 + (userInfo != nullptr ? userInfo->size() : 0));
    // The request's requestId comes first, and a requestId inside the user information is skipped
    // below, so the reply's id always matches the request's.
    members.emplace_back("requestId", *requestId);
    if (userInfo != nullptr) {
        // The keys of a dictionary are distinct, so each member is appended without a search.
        for (auto& [key, member] : userInfo->get_ref<Json::object_t&>()) {
            if (key != "requestId") {
                members.emplace_back(key, std::move(member));
            }
        }
    }
    // A shared member keyed requestId is dropped; any other shared member replaces an inline
    // member of the same key, which is erased so that the key appears once.
    if (!shared || shared->key == "requestId") {
        return {std::move(value), std::nullopt};
    }
    value.erase(shared->key);
    return {std::move(value), std::move(shared)};
}

}  // namespace quillorchard
