#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

class HostProcessTest : public ::testing::Test {
  protected:
    // The host must end by itself, cleanly, once its input closes.
    void expectCleanExit() {
        host.closeInput();
        EXPECT_EQ(host.waitForExit(20s), 0);
        EXPECT_EQ(host.unmatchedReplies(), 0u);
    }

    HostClient host{
        QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard, {"chrome-extension://test-extension/"}};
};

TEST_F(HostProcessTest, ManyRequestsInFlightEachGetTheirOwnReply) {
    const std::pair<Json, Json> kinds[] = {
        {{{"method", "getPlatForm"}}, {{"message", {{"platform", "ipados"}}}}},
        {{{"method", "unknown"}}, {{"message", {{"error", "unknown method"}}}}},
        {{{"method", "clipboard"}}, {{"message", {{"error", "no content"}}}}},
        {{{"method", "poll"}}, {{"message", {{"to", 2000}}}}},
        {{{"method", "nothing we know"}}, Json::object()},
    };
    constexpr int threads = 4;
    constexpr int requestsPerThread = 100;
    std::vector<std::vector<std::pair<std::future<Json>, Json>>> sent(threads);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < requestsPerThread; ++i) {
                const auto& [message, reply] = kinds[(t + i) % std::size(kinds)];
                sent[t].emplace_back(host.request(message), reply);
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    std::set<Json> requestIds;
    for (auto& perThread : sent) {
        for (auto& [future, expected] : perThread) {
            ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
            Json reply = future.get();
            requestIds.insert(reply["requestId"]);
            reply.erase("requestId");
            EXPECT_EQ(reply, expected);
        }
    }
    EXPECT_EQ(requestIds.size(), static_cast<std::size_t>(threads * requestsPerThread));
    expectCleanExit();
}

TEST_F(HostProcessTest, BareRequestsAreAnsweredWithTheReplyDictionaryItself) {
    EXPECT_EQ(host.requestBare({{"method", "getPlatForm"}}).get(), Json({{"platform", "ipados"}}));
    EXPECT_EQ(host.requestBare({{"method", "poll"}, {"ack", 4}}).get(), Json({{"to", 2000}}));
    EXPECT_EQ(host.requestBare({{"method", 5}}).get(), Json::object());
    expectCleanExit();
}

TEST_F(HostProcessTest, FramesThatAreNoMessagesAreDroppedAndTheHostGoesOn) {
    const std::string depthBomb = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& body : {std::string("not json"), std::string("[1,2,3]"), std::string("\"text\""),
                                    std::string("{\"a\":\"\xc3\x28\"}"), depthBomb, std::string()}) {
        ASSERT_TRUE(host.sendBytes(encodeFrame(body)));
    }
    // A frame over 64 MiB is read past, not held.
    const std::uint32_t oversize = maximumIncomingFrameLength + 1;
    std::string header(4, '\0');
    std::memcpy(header.data(), &oversize, 4);
    ASSERT_TRUE(host.sendBytes(header));
    const std::string block(1 << 20, '{');
    for (std::uint32_t left = oversize; left > 0;) {
        const auto take = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        ASSERT_TRUE(host.sendBytes(std::string_view(block).substr(0, take)));
        left -= take;
    }
    EXPECT_EQ(host.request({{"method", "getPlatForm"}}).get()["message"], Json({{"platform", "ipados"}}));
    expectCleanExit();
}

TEST_F(HostProcessTest, ExitsWhenItsInputClosesEvenInsideAFrame) {
    ASSERT_TRUE(host.sendBytes(encodeFrame("{\"method\":\"getPlatForm\"}").substr(0, 10)));
    expectCleanExit();
}

}  // namespace
}  // namespace quillorchard
