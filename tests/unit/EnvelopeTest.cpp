/*
 * Covers the native messaging envelope in both directions. unwrapRequest takes an incoming object
 * that has a requestId, splits off that id, and keeps the rest as the item's user info. A bare
 * object is instead wrapped under message with no id. wrapReply mirrors the request form. With an
 * id it returns requestId plus the reply item's fields. Without one it returns just the message,
 * or an empty object. A message held as a shared Json travels by pointer and is never merged into
 * the value.
 */
#include <gtest/gtest.h>

#include "platform/extension/NativeMessagingEnvelope.hpp"

namespace quillorchard {
namespace {

TEST(Envelope, AnEnvelopedRequestIsTheUserInformationWithoutItsRequestId) {
    const NativeRequest request = unwrapRequest(Json::parse(
        R"({"requestId": "r-1", "message": {"method": "getPlatForm"}, "profile": "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"})"));
    // Only requestId is removed. profile and any other keys stay in the user info next to message.
    EXPECT_EQ(request.requestId, Json("r-1"));
    EXPECT_EQ(
        request.inputItem.userInfo,
        Json::parse(
            R"({"message": {"method": "getPlatForm"}, "profile": "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"})"));
}

TEST(Envelope, ABareRequestIsTheMessageItself) {
    const NativeRequest request = unwrapRequest(Json::parse(R"({"method": "poll", "ack": 3})"));
    EXPECT_FALSE(request.requestId.has_value());
    // Without a requestId, the whole object becomes the message, ack included.
    EXPECT_EQ(request.inputItem.userInfo, Json::parse(R"({"message": {"method": "poll", "ack": 3}})"));
}

TEST(Envelope, RepliesTakeTheFormOfTheirRequest) {
    const std::vector<ExtensionItem> withReply{
        ExtensionItem{Json::parse(R"({"message": {"platform": "ipados"}})")}};
    const std::vector<ExtensionItem> emptyItem{ExtensionItem{}};
    const std::vector<ExtensionItem> noItems;
    const Json requestId = 7;

    EXPECT_EQ(std::get<Json>(wrapReply(requestId, withReply).value),
              Json::parse(R"({"requestId": 7, "message": {"platform": "ipados"}})"));
    // An item with no user info and no items at all both reduce to the requestId alone.
    EXPECT_EQ(std::get<Json>(wrapReply(requestId, emptyItem).value), Json::parse(R"({"requestId": 7})"));
    EXPECT_EQ(std::get<Json>(wrapReply(requestId, noItems).value), Json::parse(R"({"requestId": 7})"));

    EXPECT_EQ(std::get<Json>(wrapReply(std::nullopt, withReply).value),
              Json::parse(R"({"platform": "ipados"})"));
    // A bare reply without a message is an empty object, not null.
    EXPECT_EQ(std::get<Json>(wrapReply(std::nullopt, emptyItem).value), Json::object());
    EXPECT_EQ(std::get<Json>(wrapReply(std::nullopt, noItems).value), Json::object());
}

TEST(Envelope, ASharedReplyStaysSharedInAnEnvelopeAndBare) {
    const auto record =
        std::make_shared<const Json>(Json::parse(R"({"event": {"eventName": "xhr"}, "id": 4})"));
    const auto item = [&] {
        // The message sits in a SharedMember that holds the record pointer, not in the Json user
        // info, which stays empty.
        return singleItem(ExtensionItem{Json::object(), SharedMember{"message", record}});
    };

    const WireReply enveloped = wrapReply(Json(7), item());
    // With an envelope, the value holds only requestId. The record rides alongside under the same
    // key, as the very object that was passed in.
    EXPECT_EQ(std::get<Json>(enveloped.value), Json::parse(R"({"requestId": 7})"));
    ASSERT_TRUE(enveloped.sharedMember.has_value());
    EXPECT_EQ(enveloped.sharedMember->key, "message");
    EXPECT_EQ(enveloped.sharedMember->value, record);

    const WireReply bare = wrapReply(std::nullopt, item());
    // Bare, the value is the shared pointer itself, equal to record, and no shared member is left
    // over.
    EXPECT_EQ(std::get<std::shared_ptr<const Json>>(bare.value), record);
    EXPECT_FALSE(bare.sharedMember.has_value());
}

}  // namespace
}  // namespace quillorchard
