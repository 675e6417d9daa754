/*
 * Tests the handler's xhr method. A message with a text id is answered at once with {"result":
 * true}, and the outcome of the request arrives later as events on the shared EventQueue, which
 * drainEvents collects and acknowledges. SetUp drains events left over from earlier tests, so each
 * test sees only its own.
 */
#include <gtest/gtest.h>

#include "extension/EventQueue.hpp"
#include "extension/ExtensionLogging.hpp"
#include "extension/SafariWebExtensionHandler.hpp"
#include "support/Fixtures.hpp"

namespace quillorchard {
namespace {

using testing::RecordingContext;

// Every event waiting now, each acknowledged.
std::vector<Json> drainEvents() {
    // The main queue is drained first so that events posted by queued work are already waiting.
    testing::drainMainQueue();
    std::vector<Json> events;
    std::optional<std::int64_t> ack;
    for (;;) {
        const Json answer = *EventQueue::shared().answer(ack, handlerLogger());
        if (!answer.contains("event")) {
            return events;
        }
        events.push_back(answer["event"]);
        // Each event's id is sent back as the ack on the next call; the loop ends when an answer
        // carries no event.
        ack = answer["id"].get<std::int64_t>();
    }
}

class StartXhrTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        drainEvents();
    }
    std::optional<Json> send(const Json& message) {
        const auto request = RecordingContext::withMessage(message);
        SafariWebExtensionHandler().beginRequest(request.context());
        return request.reply();
    }
};

// Neither message has a usable URL, one having no details and the other details that are not a
// dictionary, so each ends in the same status-0 failure event.
TEST_F(StartXhrTest, RepliesAtOnceAndReportsTheRequestAsEvents) {
    const Json urlFailure = {{"readyState", 4},
                             {"status", 0},
                             {"statusText", "Unable to parse URL"},
                             {"responseURL", ""},
                             {"headers", Json::array()}};
    EXPECT_EQ(send({{"method", "xhr"}, {"id", "first"}}), Json({{"result", true}}));
    EXPECT_EQ(send({{"method", "xhr"}, {"id", "second"}, {"details", "not a dictionary"}}),
              Json({{"result", true}}));
    EXPECT_EQ(drainEvents(),
              (std::vector<Json>{{{"eventName", "xhr"}, {"id", "first"}, {"data", urlFailure}},
                                 {{"eventName", "xhr"}, {"id", "second"}, {"data", urlFailure}}}));
}

TEST_F(StartXhrTest, RefusesAMessageWithoutATextId) {
    // A missing, numeric or null id gets the error reply, and no event is queued.
    for (const Json& message : {Json{{"method", "xhr"}}, Json{{"method", "xhr"}, {"id", 7}},
                                Json{{"method", "xhr"}, {"id", nullptr}, {"details", {{"url", ""}}}}}) {
        SCOPED_TRACE(message.dump());
        EXPECT_EQ(send(message), Json({{"error", "id missing"}}));
    }
    EXPECT_TRUE(drainEvents().empty());
}

}  // namespace
}  // namespace quillorchard
