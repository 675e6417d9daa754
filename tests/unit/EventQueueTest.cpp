/*
 * Tests the event queue that carries events from the native side to the extension through polling.
 * An EventQueue numbers appended events as records. answer hands out the oldest unacknowledged
 * record with a timeout that grows on each redelivery, and moves on only when the ack matches the
 * pending id. When nothing is pending it answers {to: 2000}. The first fixture drives a private
 * EventQueue directly. The second polls the process-wide queue through the handler, where events
 * from the report builders are appended through the main queue. There, a poll with a wait may be
 * held until the next event, its time, another poll or the end of input.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "extension/EventBuilders.hpp"
#include "extension/EventQueue.hpp"
#include "extension/SafariWebExtensionHandler.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/Fixtures.hpp"

namespace quillorchard {
namespace {

using testing::RecordingContext;

// Logged at error level each time a record goes out again unacknowledged.
constexpr std::string_view againLine = "Send message with id: %ld again!";
// The reply when nothing is pending: only a timeout of 2000.
const Json idle = {{"to", 2000}};

// A delivered record: the event, its sequence id and the timeout the extension should use.
Json record(const Json& event, std::int64_t id, std::int64_t to) {
    return {{"event", event}, {"id", id}, {"to", to}};
}

class EventQueueTest : public testing::LogCapture {
  protected:
    // answer returns a shared pointer, and dereferencing it copies the record out for comparison.
    Json answer(std::optional<std::int64_t> ack) { return *queue.answer(ack, logger); }

    EventQueue queue;
    Logger logger{"org.quillorchard.Tests", "Quillorchard_Extension/SafariWebExtensionHandler"};
};

TEST_F(EventQueueTest, AnEmptyQueueAnswersIdle) {
    EXPECT_EQ(answer(std::nullopt), idle);
}

TEST_F(EventQueueTest, AnUnacknowledgedRecordComesBackWithGrowingTimeouts) {
    const Json event = {{"eventName", "permission"}, {"permission", "denied"}};
    queue.append(event);
    // The timeout doubles from 100 on each unacknowledged delivery and stops at 1000: 100, 200,
    // 400, 800, then 1000 from then on.
    for (const std::int64_t to : {100, 200, 400, 800, 1000, 1000, 1000}) {
        EXPECT_EQ(answer(std::nullopt), record(event, 0, to));
    }
    const auto lines = recordsWithFormat(againLine);
    // The first delivery is not a repeat, so seven answers give six again lines, each naming id 0.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.front().level, LogLevel::error);
    EXPECT_EQ(lines.front().arguments, std::vector<std::string>{"0"});
}

TEST_F(EventQueueTest, ALargeRecordDeliveredAgainAndAgainIsSharedOnceItsTimeoutStopsGrowing) {
    // A 1 MiB payload makes a copy per poll expensive enough to matter.
    queue.append({{"eventName", "xhr"}, {"data", std::string(1 << 20, 'x')}});
    // Every answer is held, as a writer that cannot get rid of them would.
    std::set<const Json*> records;
    std::vector<std::shared_ptr<const Json>> held;
    for (int poll = 0; poll < 40; ++poll) {
        held.push_back(queue.answer(std::nullopt, logger));
        // Every pointer is kept alive in held, so no address can be reused, and distinct addresses
        // count distinct record objects.
        records.insert(held.back().get());
    }
    // 100, 200, 400, 800 and 1000: one record for each timeout.
    EXPECT_EQ(records.size(), 5u);
    // After the four growing timeouts, the remaining 36 answers at 1000 all share one object.
    EXPECT_EQ((*held.back())["to"], 1000);
}

TEST_F(EventQueueTest, AcknowledgementsMoveOnOnlyWhenTheyMatchThePendingRecord) {
    const Json a = {{"eventName", "a"}}, b = {{"eventName", "b"}}, c = {{"eventName", "c"}},
               d = {{"eventName", "d"}};
    queue.append(a);
    queue.append(b);
    queue.append(c);
    struct Step {
        std::optional<std::int64_t> ack;
        Json reply;
    };
    // Only an ack equal to the pending id advances. Earlier, later or negative values count as
    // another delivery of the same record and double its timeout.
    const Step steps[] = {
        {std::nullopt, record(a, 0, 100)},
        {0, record(b, 1, 100)},
        {0, record(b, 1, 200)},  // a stray ack of an earlier record
        {5, record(b, 1, 400)},  // an ack ahead of the pending record
        {-1, record(b, 1, 800)},
        {1, record(c, 2, 100)},
        {2, idle},
        {2, idle},  // an ack while nothing is pending is ignored
        {std::nullopt, idle},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(printed(step.reply));
        EXPECT_EQ(answer(step.ack), step.reply);
    }
    queue.append(d);
    // Ids keep counting through idle periods, so d gets 3. The unmatched ack 7 still yields d with
    // timeout 100, because d has not been delivered before.
    EXPECT_EQ(answer(7), record(d, 3, 100));
    EXPECT_EQ(answer(3), idle);
}

// Gives a progress payload with readyState and loaded.
Json xhr(const std::string& id, int readyState, int loaded = 0) {
    return {{"eventName", "xhr"}, {"id", id}, {"data", {{"readyState", readyState}, {"loaded", loaded}}}};
}

// Gives readyState 1 without loaded, which the queue does not treat as progress.
Json opened(const std::string& id) {
    return {{"eventName", "xhr"}, {"id", id}, {"data", {{"readyState", 1}}}};
}

TEST_F(EventQueueTest, AWaitingProgressPayloadIsReplacedByItsRequestsNextOne) {
    struct Case {
        std::string name;
        std::vector<Json> appended;
        // Polled, each acknowledged, after everything was appended.
        std::vector<Json> delivered;
    };
    // A new progress payload replaces its request's latest waiting payload when that one is
    // progress of the same kind. The new payload takes over the old one's place in line, which is
    // why a3_3 comes first in the second case. Any other payload of the same request in between,
    // such as readyState 2 or 4, ends the run. Events of other requests do not.
    const Case cases[] = {
        {"loads in a row become the last",
         {xhr("a", 1), xhr("a", 2), xhr("a", 3, 1), xhr("a", 3, 2), xhr("a", 3, 3), xhr("a", 4)},
         {xhr("a", 1), xhr("a", 2), xhr("a", 3, 3), xhr("a", 4)}},
        {"other requests and events keep their places",
         {xhr("a", 3, 1), xhr("b", 3, 1), Json{{"eventName", "permission"}}, xhr("a", 3, 2), xhr("b", 4),
          xhr("b", 3, 9), xhr("a", 3, 3)},
         {xhr("a", 3, 3), xhr("b", 3, 1), Json{{"eventName", "permission"}}, xhr("b", 4), xhr("b", 3, 9)}},
        {"a load after another payload of its request goes behind it",
         {xhr("a", 3, 1), xhr("a", 2), xhr("a", 3, 2), xhr("a", 3, 3)},
         {xhr("a", 3, 1), xhr("a", 2), xhr("a", 3, 3)}},
        {"upload progress in a row becomes the last, the opened payload stays",
         {opened("a"), xhr("a", 1, 1), xhr("a", 1, 2), xhr("a", 1, 3), xhr("a", 2), xhr("a", 3, 1)},
         {opened("a"), xhr("a", 1, 3), xhr("a", 2), xhr("a", 3, 1)}},
        {"an opened payload is no progress", {opened("a"), opened("a")}, {opened("a"), opened("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue fresh;
        for (const Json& event : c.appended) {
            fresh.append(event);
        }
        std::vector<Json> delivered;
        std::optional<std::int64_t> ack;
        // Each poll acknowledges the previous record, so the loop walks the queue once and stops
        // at the idle reply, which has no event key.
        for (auto reply = fresh.answer(ack, logger); reply->contains("event");
             reply = fresh.answer(ack, logger)) {
            delivered.push_back((*reply)["event"]);
            ack = (*reply)["id"].get<std::int64_t>();
        }
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST_F(EventQueueTest, ALoadingPayloadAlreadyHandedOutIsNotReplaced) {
    queue.append(xhr("a", 3, 1));
    // Once handed out, a record is pending and keeps its payload. Later progress queues behind it
    // instead of replacing it.
    EXPECT_EQ(answer(std::nullopt), record(xhr("a", 3, 1), 0, 100));
    queue.append(xhr("a", 3, 2));
    queue.append(xhr("a", 3, 3));
    EXPECT_EQ(answer(std::nullopt), record(xhr("a", 3, 1), 0, 200));
    // a3_3 replaced the waiting a3_2 and took over its id 1.
    EXPECT_EQ(answer(0), record(xhr("a", 3, 3), 1, 100));
    queue.append(xhr("a", 3, 4));
    // a3_3 is now pending, so a3_4 becomes a new record with id 2 instead of replacing it.
    EXPECT_EQ(answer(1), record(xhr("a", 3, 4), 2, 100));
}

// The process-wide queue as the handler reaches it, starting from whatever earlier tests left.
class SharedEventQueueTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Earlier tests may have left blocks on the main queue and records in the shared queue.
        // Both are drained, each record acknowledged, and then the sink is cleared so only this
        // test's log lines count.
        testing::drainMainQueue();
        while (poll(lastId).contains("event")) {
        }
        sink->clear();
    }

    Json poll(std::optional<Json> ack) {
        Json message = {{"method", "poll"}};
        if (ack) {
            message["ack"] = *ack;
        }
        const auto request = RecordingContext::withMessage(message);
        // The reply may be produced on the main queue, so it is read only after a drain.
        SafariWebExtensionHandler().beginRequest(request.context());
        testing::drainMainQueue();
        const Json reply = request.reply().value_or(Json());
        // The idle reply has no id, so lastId keeps the last id that was actually delivered.
        if (reply.contains("id")) {
            lastId = reply["id"];
        }
        return reply;
    }

    // Polls, acknowledging each record, until the queue answers idle.
    std::vector<Json> collect() {
        std::vector<Json> records;
        for (Json reply = poll(lastId); reply.contains("event"); reply = poll(lastId)) {
            records.push_back(reply);
        }
        return records;
    }

    // Sent as the ack of the next poll, and empty until a record has been seen.
    std::optional<Json> lastId;
};

TEST_F(SharedEventQueueTest, AnAckThatIsNotAWholeNumberCountsAsAbsent) {
    reportPermission("authorized");
    const Json first = poll(lastId);
    ASSERT_TRUE(first.contains("event"));
    const Json id = first["id"];
    // A string holding the id, the id plus 0.5, and true are each treated as no ack, so the same
    // record comes back every time.
    for (const Json& mistyped : {Json(printed(id)), Json(id.get<double>() + 0.5), Json(true)}) {
        EXPECT_EQ(poll(mistyped)["id"], id);
    }
    // Only the id as a whole number acknowledges the record.
    EXPECT_EQ(poll(id), idle);
}

TEST_F(SharedEventQueueTest, BuildersMakeTheFiveEventKinds) {
    reportXhr(Json{{"readyState", 1}}, "x1");
    reportXhr(std::nullopt, "x2");
    reportPermission("notDetermined");
    reportNotification(true, std::nullopt, "n1");
    reportNotification(std::nullopt, std::string("failed"), "n2");
    reportNotificationClosed("n3");
    reportDownload(true, std::nullopt, "d1", "https://example.org/a", "a (1).txt");
    reportDownload(false, std::nullopt, "d2", "data:,x", std::nullopt);
    reportDownload(false, std::string("no folder"), "d3", "data:,y", std::nullopt);
    // Optionals left unset appear as null in notification events. A failed download with no error
    // text gets unknown load error, and a closed notification carries no clicked or error keys.
    const std::vector<Json> expected = {
        Json::parse(R"({"eventName":"xhr","id":"x1","data":{"readyState":1}})"),
        Json::parse(R"({"eventName":"xhr","id":"x2","data":null})"),
        Json::parse(R"({"eventName":"permission","permission":"notDetermined"})"),
        Json::parse(
            R"({"eventName":"notification","id":"n1","action":"closed","clicked":true,"error":null})"),
        Json::parse(
            R"({"eventName":"notification","id":"n2","action":"closed","clicked":null,"error":"failed"})"),
        Json::parse(R"({"eventName":"notification","id":"n3","action":"closed"})"),
        Json::parse(
            R"json({"eventName":"download","id":"d1","url":"https://example.org/a","filename":"a (1).txt"})json"),
        Json::parse(R"({"eventName":"download","id":"d2","url":"data:,x","error":"unknown load error"})"),
        Json::parse(R"({"eventName":"download","id":"d3","url":"data:,y","error":"no folder"})"),
    };
    const auto records = collect();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["event"], expected[i]);
        // Each record is acknowledged at its first delivery, so every timeout stays at 100.
        EXPECT_EQ(records[i]["to"], 100);
    }

    const auto queued = recordsWithFormat("Queue message for sendMessageToExtension: %s");
    ASSERT_EQ(queued.size(), expected.size());
    // Each appended event is logged once at info level, with its printed JSON as the argument.
    EXPECT_EQ(queued.front().level, LogLevel::info);
    EXPECT_EQ(queued.front().arguments, std::vector<std::string>{printed(expected.front())});
}

TEST_F(SharedEventQueueTest, EventsFromOtherThreadsKeepTheirOrderAndRecordsHaveNoGaps) {
    constexpr int threads = 4;
    constexpr int eventsPerThread = 100;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        // The producers run at the same time, so their events interleave in the shared queue.
        producers.emplace_back([t] {
            for (int i = 0; i < eventsPerThread; ++i) {
                reportDownload(true, std::nullopt, std::to_string(t), std::to_string(i), std::nullopt);
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    const auto records = collect();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * eventsPerThread));
    std::map<std::string, int> nextPerThread;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Ids must run without a gap from the first record, even with appends coming from four
        // threads.
        EXPECT_EQ(records[i]["id"].get<std::int64_t>(),
                  records.front()["id"].get<std::int64_t>() + std::int64_t(i));
        const Json& event = records[i]["event"];
        // The event's id field carries the thread index and url carries its counter. Each thread's
        // counter must arrive as 0, 1, 2 and so on.
        EXPECT_EQ(event["url"], std::to_string(nextPerThread[event["id"]]++));
    }
}

TEST_F(SharedEventQueueTest, AnEventQueuedBeforeThePollIsAnsweredIsSeenByIt) {
    reportNotificationClosed("late");
    // With no record seen yet, -1 is sent as the ack, which matches no id.
    const auto request = RecordingContext::withMessage({{"method", "poll"}, {"ack", lastId.value_or(-1)}});
    SafariWebExtensionHandler().beginRequest(request.context());
    // The report reaches the queue through the main queue, so beginRequest cannot answer yet.
    EXPECT_EQ(request.completions(), 0u);
    // The drain appends the event first and then answers the poll, which therefore carries it.
    testing::drainMainQueue();
    const Json reply = request.reply().value_or(Json());
    EXPECT_EQ(reply["event"], Json::parse(R"({"eventName":"notification","id":"late","action":"closed"})"));
    // Recording the id lets the next SetUp or poll acknowledge this record.
    lastId = reply["id"];
}

TEST_F(SharedEventQueueTest, APollReadOnTheMainQueueIsAnsweredAtOnceUnlessAnEventWaitsBeforeIt) {
    const auto pollNow = [this] {
        return RecordingContext::withMessage({{"method", "poll"}, {"ack", lastId.value_or(-1)}});
    };
    const auto idleRequest = pollNow();
    std::size_t answeredAtOnce = 0;
    // Inside a main-queue block with nothing queued behind it, the poll is answered before
    // beginRequest returns.
    mainQueue().async([&] {
        SafariWebExtensionHandler().beginRequest(idleRequest.context());
        answeredAtOnce = idleRequest.completions();
    });
    testing::drainMainQueue();
    EXPECT_EQ(answeredAtOnce, 1u);
    EXPECT_EQ(idleRequest.reply().value_or(Json()), idle);

    // Queued in the same block just before the poll, the event is still waiting to be appended.
    const auto eventRequest = pollNow();
    mainQueue().async([&] {
        reportNotificationClosed("same block");
        SafariWebExtensionHandler().beginRequest(eventRequest.context());
        // The report's append waits behind this block, so the poll defers its answer and carries
        // the event after the drain.
        answeredAtOnce = eventRequest.completions();
    });
    testing::drainMainQueue();
    EXPECT_EQ(answeredAtOnce, 0u);
    EXPECT_EQ(eventRequest.reply().value_or(Json())["event"],
              Json::parse(R"({"eventName":"notification","id":"same block","action":"closed"})"));
}

TEST_F(SharedEventQueueTest, TwoPollsBackToBackWithoutAckGetTheSameRecord) {
    reportPermission("denied");
    const auto first = RecordingContext::withMessage({{"method", "poll"}});
    const auto second = RecordingContext::withMessage({{"method", "poll"}});
    // Neither poll acknowledges anything, so both get the pending record. The second counts as a
    // redelivery, hence a timeout of 200.
    SafariWebExtensionHandler().beginRequest(first.context());
    SafariWebExtensionHandler().beginRequest(second.context());
    testing::drainMainQueue();
    const Json a = first.reply().value_or(Json());
    const Json b = second.reply().value_or(Json());
    EXPECT_EQ(a["to"], 100);
    EXPECT_EQ(b["to"], 200);
    EXPECT_EQ(a["id"], b["id"]);
    EXPECT_EQ(a["event"], b["event"]);
    lastId = a["id"];
}

// A poll whose wait lets it be held until an event arrives.
RecordingContext waitingPoll(std::int64_t wait) {
    return RecordingContext::withMessage({{"method", "poll"}, {"wait", wait}});
}

// Sends the request through the handler; the reply of a held poll stays empty.
void send(const RecordingContext& request) {
    // Drains afterwards so that any answer produced on the main queue is in place before the
    // caller checks.
    SafariWebExtensionHandler().beginRequest(request.context());
    testing::drainMainQueue();
}

// A record may hold a large body: once acknowledged, nothing may keep it, whether the poll that
// acknowledged it is answered at once or held for the next event.
TEST_F(SharedEventQueueTest, ARecordIsFreedOnceThePollThatAcknowledgesItIsAnsweredOrHeld) {
    // A wait of 0 answers the acknowledging poll at once, while 10000 holds it. The record must be
    // freed in both cases.
    for (const std::int64_t wait : {0, 10000}) {
        SCOPED_TRACE(wait);
        reportPermission("denied");
        std::weak_ptr<const Json> delivered;
        Json id;
        {
            // The request lives only inside this block, so once the block ends its reply no longer
            // holds the record.
            const auto request = RecordingContext::withMessage({{"method", "poll"}});
            send(request);
            const auto items = request.replyItems();
            ASSERT_EQ(items.size(), 1u);
            // The record arrives as a shared pointer, which lets the weak pointer watch its
            // lifetime.
            ASSERT_TRUE(items.front().sharedUserInfo);
            delivered = items.front().sharedUserInfo->value;
            id = (*items.front().sharedUserInfo->value)["id"];
        }
        ASSERT_FALSE(delivered.expired());
        const auto acknowledging =
            RecordingContext::withMessage({{"method", "poll"}, {"ack", id}, {"wait", wait}});
        send(acknowledging);
        // A held poll has no completion yet, an immediate one has exactly one.
        EXPECT_EQ(acknowledging.completions(), wait > 0 ? 0u : 1u);
        // Expiry proves that neither the queue nor the held poll still keeps the acknowledged
        // record.
        EXPECT_TRUE(delivered.expired());
        lastId = id;
        // Ends the poll still held in the 10000 round so it cannot take the next round's event.
        EventQueue::shared().releaseHeldPoll();
        testing::drainMainQueue();
    }
}

TEST_F(SharedEventQueueTest, AHeldPollIsAnsweredByTheNextEvent) {
    const auto held = waitingPoll(10000);
    send(held);
    EXPECT_EQ(held.completions(), 0u);
    const auto other = RecordingContext::withMessage({{"method", "getPlatForm"}});
    SafariWebExtensionHandler().beginRequest(other.context());
    testing::drainMainQueue();
    // Holding a poll must not block other methods.
    EXPECT_EQ(other.completions(), 1u) << "other requests are answered while a poll is held";
    EXPECT_EQ(held.completions(), 0u);

    reportPermission("denied");
    testing::drainMainQueue();
    const Json reply = held.reply().value_or(Json());
    EXPECT_EQ(reply["event"], Json::parse(R"({"eventName":"permission","permission":"denied"})"));
    // The event is answered on its first delivery, so the timeout is 100.
    EXPECT_EQ(reply["to"], 100);
    lastId = reply["id"];
    EXPECT_EQ(poll(lastId), idle);
}

TEST_F(SharedEventQueueTest, AHeldPollEndsIdleByItsTimeASecondPollOrTheEndOfInput) {
    const auto byTime = waitingPoll(30);
    send(byTime);
    // 300ms of running the main queue is well past the 30 wait, so the poll ends idle.
    MainQueue::shared().runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(byTime.reply(), idle);

    const auto bySecondPoll = waitingPoll(10000);
    send(bySecondPoll);
    const auto second = waitingPoll(10000);
    // A second held poll answers the first one idle and takes its place as the held poll.
    send(second);
    EXPECT_EQ(bySecondPoll.reply(), idle);
    EXPECT_EQ(second.completions(), 0u);

    // The end of input answers the poll still held, so no request is left without a reply.
    SafariWebExtensionHandler().inputEnded();
    testing::drainMainQueue();
    EXPECT_EQ(second.reply(), idle);
}

TEST_F(SharedEventQueueTest, AWaitingPollAnswersAtOnceWhenSomethingIsThere) {
    reportPermission("authorized");
    testing::drainMainQueue();
    const auto first = waitingPoll(10000);
    send(first);
    const Json record = first.reply().value_or(Json());
    ASSERT_TRUE(record.contains("event"));
    // Unacknowledged, the record is delivered again at once rather than held.
    const auto again = waitingPoll(10000);
    send(again);
    EXPECT_EQ(again.reply().value_or(Json())["id"], record["id"]);
    lastId = record["id"];
    // Waits outside the range are clamped: below zero answers at once.
    const auto negative =
        RecordingContext::withMessage({{"method", "poll"}, {"ack", record["id"]}, {"wait", -5}});
    send(negative);
    EXPECT_EQ(negative.reply(), idle);
}

}  // namespace
}  // namespace quillorchard
