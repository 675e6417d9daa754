#include <gtest/gtest.h>

#include <map>

#include "platform/url/Base64.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

class XhrProcessTest : public ::testing::Test {
  protected:
    // Polls, acknowledging every record, until `done` requests have ended; the events by request id.
    std::map<std::string, std::vector<Json>> pollUntilDone(std::size_t done) {
        std::map<std::string, std::vector<Json>> events;
        EventPoller poller(host);
        std::size_t ended = 0;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (ended < done && std::chrono::steady_clock::now() < limit) {
            const std::optional<Json> polled = poller.poll();
            if (!polled) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            const Json& event = *polled;
            EXPECT_EQ(event["eventName"], "xhr");
            events[event["id"]].push_back(event["data"]);
            ended += event["data"].value("readyState", 0) == 4 ? 1 : 0;
        }
        EXPECT_EQ(ended, done);
        return events;
    }

    static std::vector<int> readyStates(const std::vector<Json>& payloads) {
        std::vector<int> states;
        for (const Json& payload : payloads) {
            if (states.empty() || states.back() != payload["readyState"]) {
                states.push_back(payload["readyState"]);
            }
        }
        return states;
    }

    testing::LoopbackServer server = testing::testServer();
    HostClient host{
        QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard, {"chrome-extension://test-extension/"}};
};

TEST_F(XhrProcessTest, AnXhrMessageIsAnsweredAtOnceAndReportedThroughPolling) {
    const std::string url = server.url("/chunks?n=3&size=4&delay=0.1");
    EXPECT_EQ(host.request({{"method", "xhr"}, {"id", "one"}, {"details", {{"url", url}}}}).get()["message"],
              Json({{"result", true}}));
    const auto events = pollUntilDone(1);
    const std::vector<Json>& payloads = events.at("one");
    EXPECT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(payloads.back()["responseURL"], url);
    EXPECT_EQ(payloads.back()["responseData"], base64Encoded("aaaabbbbcccc"));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(XhrProcessTest, AHundredRequestsAtOnceEachGetTheirOwnEvents) {
    constexpr int count = 100;
    std::vector<std::future<Json>> replies;
    for (int i = 0; i < count; ++i) {
        const std::string id = "r" + std::to_string(i);
        replies.push_back(
            host.request({{"method", "xhr"},
                          {"id", id},
                          {"details", {{"url", server.url("/status/200?body=" + id)}, {"method", "GET"}}}}));
    }
    for (auto& reply : replies) {
        EXPECT_EQ(reply.get()["message"], Json({{"result", true}}));
    }
    const auto events = pollUntilDone(count);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    for (const auto& [id, payloads] : events) {
        SCOPED_TRACE(id + ": " + payloads.back().dump());
        EXPECT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(payloads.back()["status"], 200);
        EXPECT_EQ(base64Decoded(payloads.back()["responseData"].get<std::string>()), id);
    }
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

}  // namespace
}  // namespace quillorchard
