#include <gtest/gtest.h>

#include "platform/extension/NativeMessagingEnvelope.hpp"

namespace quillorchard {
namespace {

TEST(Envelope, AnEnvelopedRequestIsTheUserInformationWithoutItsRequestId) {
    const NativeRequest request = unwrapRequest(Json::parse(
        R"({"requestId": "r-1", "message": {"method": "getPlatForm"}, "profile": "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"})"));
    EXPECT_EQ(request.requestId, Json("r-1"));
    EXPECT_EQ(
        request.inputItem.userInfo,
        Json::parse(
            R"({"message": {"method": "getPlatForm"}, "profile": "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"})"));
}

TEST(Envelope, ABareRequestIsTheMessageItself) {
    const NativeRequest request = unwrapRequest(Json::parse(R"({"method": "poll", "ack": 3})"));
    EXPECT_FALSE(request.requestId.has_value());
    EXPECT_EQ(request.inputItem.userInfo, Json::parse(R"({"message": {"method": "poll", "ack": 3}})"));
}

TEST(Envelope, RepliesTakeTheFormOfTheirRequest) {
    const std::vector<ExtensionItem> withReply{
        ExtensionItem{Json::parse(R"({"message": {"platform": "ipados"}})")}};
    const std::vector<ExtensionItem> emptyItem{ExtensionItem{}};
    const std::vector<ExtensionItem> noItems;
    const Json requestId = 7;

    EXPECT_EQ(wrapReply(requestId, withReply),
              Json::parse(R"({"requestId": 7, "message": {"platform": "ipados"}})"));
    EXPECT_EQ(wrapReply(requestId, emptyItem), Json::parse(R"({"requestId": 7})"));
    EXPECT_EQ(wrapReply(requestId, noItems), Json::parse(R"({"requestId": 7})"));

    EXPECT_EQ(wrapReply(std::nullopt, withReply), Json::parse(R"({"platform": "ipados"})"));
    EXPECT_EQ(wrapReply(std::nullopt, emptyItem), Json::object());
    EXPECT_EQ(wrapReply(std::nullopt, noItems), Json::object());
}

}  // namespace
}  // namespace quillorchard
