/*
 * Unit tests drive a NotificationDelegate against an in-memory notification centre and check how
 * answers to shown notifications reach the callback registered for each id. Each test shows
 * notifications through the fixture, which files every answer under its id. It then answers them
 * through the centre, through deliverAction or didReceiveNotificationResponse, or by writing a
 * record file that pollNotificationRecords picks up. The fixture makes one shared centre the
 * current one before each test. After each test it stops polling and drains the main queue, so
 * timers and queued callbacks don't reach the next test. The last tests cover the process-wide
 * entry points, the authorisation texts and the handler's message checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extension/NotificationDelegate.hpp"
#include "extension/SafariWebExtensionHandler.hpp"
#include "extension/WebExtNotification.hpp"
#include "platform/notifications/DesktopNotificationProtocol.hpp"
#include "platform/notifications/InMemoryNotificationCenter.hpp"
#include "shared/NotificationRecords.hpp"
#include "support/Fixtures.hpp"
#include "support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;
using testing::RecordingContext;

// One answer a callback received: a clicked flag or an error text. Defaulted equality lets whole
// lists of answers be compared with EXPECT_EQ.
struct Answer {
    std::optional<bool> clicked;
    std::optional<std::string> error;
    bool operator==(const Answer&) const = default;
};

// The centre every delegate of this binary uses, the process-wide one included.
std::shared_ptr<InMemoryNotificationCenter> testCenter() {
    // A function-local static, so one centre serves the whole binary and outlives every fixture;
    // SetUp resets it before each test for that reason.
    static const auto center = std::make_shared<InMemoryNotificationCenter>();
    return center;
}

// Holds both fields that a show needs; tests about missing fields pass their own details.
const Json content = {{"title", "Quillorchard"}, {"message", "Pears are ripe"}};

class NotificationDelegateTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Reset comes before setCurrent, so the process-wide entry points start each test on the
        // same centre that this fixture's delegate uses.
        center->reset();
        UserNotificationCenter::setCurrent(center);
    }
    void TearDown() override {
        // Polling is stopped before the queue is drained, so no pending timer can leave work
        // behind for the next test.
        delegate->stopPolling();
        testing::drainMainQueue();
        LogCapture::TearDown();
    }

    // Shows a notification whose answers are collected under its id.
    void show(const std::string& id, const Json& details = content) {
        // The callback captures the id, so several notifications in one test keep separate answer
        // lists, and a repeated answer shows up as a second entry.
        delegate->showNotification(id, details,
                                   [this, id](std::optional<bool> clicked, std::optional<std::string> error) {
                                       answers[id].push_back({clicked, std::move(error)});
                                   });
        // Runs what showNotification queued, so the post, or an immediate error answer, has
        // happened when show returns.
        testing::drainMainQueue();
    }
    // Runs the main run loop until the condition holds or the time is up; the time it took.
    template <typename Condition>
    std::chrono::milliseconds runUntil(Condition condition, std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        // The queue runs in 20 ms slices, so the measured time can overshoot the real wait by
        // about one slice. For example, a condition met at 1010 ms reports about 1020 ms.
        while (!condition() && std::chrono::steady_clock::now() - start < limit) {
            MainQueue::shared().runFor(20ms);
        }
        // Returns the elapsed time even when the limit ran out, so callers must check the
        // condition themselves.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }
    std::filesystem::path recordFile(const std::string& id) const {
        // Uses the same name mapping that addNotification writes with, so long or odd ids resolve
        // to the real file.
        return container.root() / "notifications" / notificationRecordFileName(id);
    }

    // Members are built in declaration order, so the temporary container exists before the
    // delegate is created and is destroyed after it.
    testing::TemporaryContainer container;
    std::shared_ptr<InMemoryNotificationCenter> center = testCenter();
    // Each test gets a fresh delegate on the shared centre.
    std::shared_ptr<NotificationDelegate> delegate = NotificationDelegate::create(center);
    std::map<std::string, std::vector<Answer>> answers;
};

// The default identifier and "OK" count as a click, and the dismiss identifier and "Delete" as no
// click. Any other text gives "Unknown action", and the match is case-sensitive.
TEST_F(NotificationDelegateTest, ActionIdentifiersMapToClickedOrAnError) {
    struct Case {
        std::string actionIdentifier;
        Answer answer;
    };
    const Case cases[] = {
        {std::string(NotificationDefaultActionIdentifier), {true, std::nullopt}},
        {"OK", {true, std::nullopt}},
        {std::string(NotificationDismissActionIdentifier), {false, std::nullopt}},
        {"Delete", {false, std::nullopt}},
        {"ok", {std::nullopt, "Unknown action"}},
        {"delete", {std::nullopt, "Unknown action"}},
        {"", {std::nullopt, "Unknown action"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actionIdentifier);
        // The id "n" is reused each round, and exactly one answer is expected each time, so each
        // delivery answers once.
        answers.clear();
        show("n");
        delegate->deliverAction("n", c.actionIdentifier);
        EXPECT_EQ(answers["n"], std::vector<Answer>{c.answer});
    }
}

TEST_F(NotificationDelegateTest, DesktopAnswersBecomeActionIdentifiers) {
    namespace protocol = DesktopNotificationProtocol;
    EXPECT_EQ(protocol::actionIdentifierForKey("default"), NotificationDefaultActionIdentifier);
    EXPECT_EQ(protocol::actionIdentifierForKey("OK"), "OK");
    EXPECT_EQ(protocol::actionIdentifierForKey("Delete"), "Delete");
    // Only close reason 2 maps to the dismiss identifier; every other reason tried, including
    // out-of-range 99, yields no action.
    for (const std::uint32_t reason : {0u, 1u, 3u, 4u, 99u}) {
        EXPECT_EQ(protocol::actionIdentifierForClose(reason), std::nullopt) << reason;
    }
    EXPECT_EQ(protocol::actionIdentifierForClose(2), NotificationDismissActionIdentifier);
}

TEST_F(NotificationDelegateTest, ShowPostsTheContentWithTheUserActionsCategory) {
    show("loud");
    // Only the JSON boolean true drops the sound; the string "true" in the next show still gets
    // one.
    show("quiet", {{"title", "T"}, {"message", "M"}, {"silent", true}});
    show("string silent", {{"title", "T"}, {"message", "M"}, {"silent", "true"}});
    const auto requests = center->addedRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].identifier, "loud");
    EXPECT_EQ(requests[0].content.title, "Quillorchard");
    EXPECT_EQ(requests[0].content.body, "Pears are ripe");
    EXPECT_EQ(requests[0].content.categoryIdentifier, "User Actions");
    // Each post uses a one-second trigger that does not repeat.
    EXPECT_EQ(requests[0].trigger.timeInterval, 1000ms);
    EXPECT_FALSE(requests[0].trigger.repeats);
    EXPECT_TRUE(requests[0].content.sound.has_value());
    EXPECT_FALSE(requests[1].content.sound.has_value());
    EXPECT_TRUE(requests[2].content.sound.has_value());

    // Three shows still leave one category, so showing again does not register duplicates.
    const auto categories = center->categories();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].identifier, "User Actions");
    ASSERT_EQ(categories[0].actions.size(), 2u);
    EXPECT_EQ(categories[0].actions[0].identifier, "OK");
    EXPECT_EQ(categories[0].actions[0].title, "\u2713");
    EXPECT_EQ(categories[0].actions[1].identifier, "Delete");
    EXPECT_EQ(categories[0].actions[1].title, "\u2717");
    EXPECT_EQ(categories[0].actions[1].options, NotificationActionOptions::destructive);
    // The desktop list flattens the category into key and label pairs, led by "default"/"Open"
    // before the category's own actions.
    EXPECT_EQ(DesktopNotificationProtocol::actions(categories, "User Actions"),
              (std::vector<std::string>{"default", "Open", "OK", "\u2713", "Delete", "\u2717"}));

    // Shown while the host runs: with sound, in the list, no banner or badge.
    EXPECT_EQ(center->presentationOptions("loud"), PresentationOptions::sound | PresentationOptions::list);
}

// Both shows run before the drain, so the second callback replaces the first; the first is never
// called.
TEST_F(NotificationDelegateTest, ASecondShowWithTheSameIdReplacesTheFirstCallback) {
    std::vector<std::string> calls;
    for (const std::string which : {"first", "second"}) {
        delegate->showNotification(
            "same", content,
            [&calls, which](std::optional<bool>, std::optional<std::string>) { calls.push_back(which); });
    }
    testing::drainMainQueue();
    center->respond("same", "OK");
    // The second response finds no callback left, which logs the single "No callback found" line.
    center->respond("same", "OK");
    testing::drainMainQueue();
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
    EXPECT_EQ(recordsWithFormat("No callback found for notification %s").size(), 1u);
}

// Polling starts with the first waiting callback, survives while any callback waits, and stops
// when the last is answered. Each start and stop is logged once.
TEST_F(NotificationDelegateTest, ThePollTimerRunsWhileCallbacksWait) {
    EXPECT_FALSE(delegate->isPolling());
    show("a");
    EXPECT_TRUE(delegate->isPolling());
    show("b");
    center->respond("a", "OK");
    testing::drainMainQueue();
    EXPECT_TRUE(delegate->isPolling());
    center->respond("b", "Delete");
    testing::drainMainQueue();
    EXPECT_FALSE(delegate->isPolling());
    EXPECT_EQ(recordsWithFormat("startPolling").size(), 1u);
    EXPECT_EQ(recordsWithFormat("stopPolling").size(), 1u);
    // The next show starts a new timer.
    show("c");
    EXPECT_TRUE(delegate->isPolling());
    EXPECT_EQ(recordsWithFormat("startPolling").size(), 2u);
}

TEST_F(NotificationDelegateTest, DidReceiveCompletesBeforeTheCallbackRuns) {
    show("n");
    // Starts true, so a completion handler that never runs also fails the check.
    bool answeredWhenCompleted = true;
    delegate->didReceiveNotificationResponse(*center, {{{"n", {}, {}}}, "OK"},
                                             [&] { answeredWhenCompleted = !answers["n"].empty(); });
    // The completion handler runs before the callback, which waits for the drain below.
    EXPECT_FALSE(answeredWhenCompleted);
    testing::drainMainQueue();
    EXPECT_EQ(answers["n"], (std::vector<Answer>{{true, std::nullopt}}));
    const auto lines = recordsWithFormat("User clicked on notification %s with action %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments, (std::vector<std::string>{"n", "OK"}));
}

// addNotification writes the record file directly. The poll timer must find it within about a
// second; 1300 ms leaves room for the 20 ms slices. It then delivers the answer, deletes the file,
// and stops polling because no callback is left.
TEST_F(NotificationDelegateTest, ARecordIsDeliveredWithinAboutASecondAndDeleted) {
    show("answered");
    addNotification("answered", "Delete");
    ASSERT_TRUE(std::filesystem::exists(recordFile("answered")));
    const auto took = runUntil([&] { return !answers["answered"].empty(); }, 2s);
    EXPECT_LE(took, 1300ms);
    EXPECT_EQ(answers["answered"], (std::vector<Answer>{{false, std::nullopt}}));
    EXPECT_FALSE(std::filesystem::exists(recordFile("answered")));
    EXPECT_FALSE(delegate->isPolling());
}

TEST_F(NotificationDelegateTest, AnswersToIdsTooLongForAFileNameAreDelivered) {
    // The first and third ids share their first 300 characters, so their shortened file names must
    // still tell them apart.
    const std::string ids[] = {std::string(300, 'a'), std::string(10 * 1024, 'b'),
                               std::string(300, 'a') + "2"};
    for (const std::string& id : ids) {
        show(id);
    }
    addNotification(ids[0], "Delete");
    addNotification(ids[1], "OK");
    addNotification(ids[2], "Delete");
    // A direct poll avoids waiting for the timer.
    delegate->pollNotificationRecords();
    testing::drainMainQueue();
    EXPECT_EQ(answers[ids[0]], (std::vector<Answer>{{false, std::nullopt}}));
    EXPECT_EQ(answers[ids[1]], (std::vector<Answer>{{true, std::nullopt}}));
    EXPECT_EQ(answers[ids[2]], (std::vector<Answer>{{false, std::nullopt}}));
    EXPECT_TRUE(std::filesystem::is_empty(container.root() / "notifications"));
}

// A record whose id has no callback is still deleted and logged with its id.
TEST_F(NotificationDelegateTest, ARecordForAnUnknownIdIsConsumedAndLogged) {
    addNotification("ghost", "OK");
    delegate->pollNotificationRecords();
    testing::drainMainQueue();
    EXPECT_FALSE(std::filesystem::exists(recordFile("ghost")));
    const auto lines = recordsWithFormat("No callback found for notification %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments, std::vector<std::string>{"ghost"});
}

TEST_F(NotificationDelegateTest, RecordsWithoutATextActionAreConsumedSilently) {
    show("n");
    const auto folder = container.root() / "notifications";
    // None of these texts holds a string actionIdentifier. Each file is still removed, but no
    // answer or click line results.
    for (const char* text : {"{}", R"({"actionIdentifier": 5})", "[1]", "not json"}) {
        std::ofstream(folder / "n.json") << text;
        delegate->pollNotificationRecords();
        testing::drainMainQueue();
        EXPECT_FALSE(std::filesystem::exists(folder / "n.json")) << text;
    }
    EXPECT_TRUE(answers["n"].empty());
    EXPECT_TRUE(recordsWithFormat("User clicked on notification %s with action %s").empty());
}

// A refused request passes the centre's error straight to the callback and leaves no timer
// running.
TEST_F(NotificationDelegateTest, ARefusedRequestAnswersWithTheErrorAndStopsPolling) {
    center->refuseRequests("no notification server");
    show("refused");
    EXPECT_EQ(answers["refused"], (std::vector<Answer>{{std::nullopt, "no notification server"}}));
    EXPECT_FALSE(delegate->isPolling());
}

TEST_F(NotificationDelegateTest, DetailsWithoutTitleOrMessagePostNothing) {
    // A missing title or message, or a title that is not a string, answers with an error and posts
    // nothing.
    for (const Json& details : {Json::object(), Json{{"title", "T"}}, Json{{"message", "M"}},
                                Json{{"title", 1}, {"message", "M"}}}) {
        SCOPED_TRACE(details.dump());
        answers.clear();
        show("bare", details);
        EXPECT_EQ(answers["bare"], (std::vector<Answer>{{std::nullopt, "title or message missing"}}));
    }
    EXPECT_TRUE(center->addedRequests().empty());
    EXPECT_FALSE(delegate->isPolling());
}

// Clearing completes about three seconds later even for an id never shown: not yet at 2800 ms, but
// within the next 500 ms. The centre still gets the removal for that id.
TEST_F(NotificationDelegateTest, ClearCompletesAfterThreeSecondsEvenForAnUnknownId) {
    bool completed = false;
    delegate->clearNotification("nobody", [&] { completed = true; });
    MainQueue::shared().runFor(2800ms);
    EXPECT_FALSE(completed);
    const auto took = runUntil([&] { return completed; }, 1s);
    EXPECT_TRUE(completed);
    EXPECT_LE(took, 500ms);
    EXPECT_EQ(center->removedIdentifiers(), std::vector<std::string>{"nobody"});
}

// Permission texts go to the latest callback; nothing is posted unless authorised.
TEST_F(NotificationDelegateTest, OnlyAnAuthorisedCentrePosts) {
    std::vector<std::string> statuses;
    std::mutex mutex;
    WebExtNotification::handleAuthorization([&](const std::string& status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
    });
    // The authorisation request asks for alert, sound and badge.
    EXPECT_EQ(center->requestedOptions(),
              AuthorizationOptions::alert | AuthorizationOptions::sound | AuthorizationOptions::badge);
    center->setAuthorizationStatus(AuthorizationStatus::provisional);
    bool called = false;
    WebExtNotification::show("gated", content,
                             [&](std::optional<bool>, std::optional<std::string>) { called = true; });
    testing::drainMainQueue();
    // The first text comes from the initial authorisation and the second from the change. A
    // provisional centre posts nothing, and the show callback is never called.
    EXPECT_EQ(statuses, (std::vector<std::string>{"authorized", "provisional"}));
    EXPECT_TRUE(center->addedRequests().empty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(center->hasDelegate());
    // The shared delegate outlives the fixture, so its polling is stopped here rather than in
    // TearDown.
    NotificationDelegate::shared()->stopPolling();
}

TEST(AuthorizationStatusTextTest, EachStatusHasItsText) {
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus::notDetermined), "notDetermined");
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus::denied), "denied");
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus::authorized), "authorized");
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus::provisional), "provisional");
    // ephemeral and out-of-range values both map to "unknown".
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus::ephemeral), "unknown");
    EXPECT_EQ(authorizationStatusText(AuthorizationStatus(7)), "unknown");
}

// A missing or non-string action gives "action missing", and create or clear without a string id
// gives "id missing". Valid actions reply with result true. An unknown action, including "Create"
// in the wrong case, gives a reply item without userInfo and an error log naming the action.
TEST_F(NotificationDelegateTest, TheNotificationMessageIsCheckedAndAnswered) {
    struct Case {
        const char* message;
        std::optional<Json> reply;
    };
    const Case cases[] = {
        {R"({"method": "notification", "id": "n"})", Json{{"error", "action missing"}}},
        {R"({"method": "notification", "action": 5})", Json{{"error", "action missing"}}},
        {R"({"method": "notification", "action": "create"})", Json{{"error", "id missing"}}},
        {R"({"method": "notification", "action": "clear", "id": 3})", Json{{"error", "id missing"}}},
        {R"({"method": "notification", "action": "permission"})", Json{{"result", true}}},
        {R"({"method": "notification", "action": "create", "id": "n", "details": {"title": "T", "message": "M"}})",
         Json{{"result", true}}},
        {R"({"method": "notification", "action": "clear", "id": "n"})", Json{{"result", true}}},
        {R"({"method": "notification", "action": "Create", "id": "n"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The sink is cleared for each message, so the unknown-action count belongs to that
        // message alone.
        sink->clear();
        const auto request = RecordingContext::withMessage(Json::parse(c.message));
        SafariWebExtensionHandler().beginRequest(request.context());
        EXPECT_EQ(request.reply(), c.reply);
        const auto unknown = recordsWithFormat("#appex(<-background): notification -> action unknown: %s }");
        if (c.reply) {
            EXPECT_TRUE(unknown.empty());
        } else {
            EXPECT_FALSE(request.replyItems().at(0).userInfo.has_value());
            ASSERT_EQ(unknown.size(), 1u);
            EXPECT_EQ(unknown[0].level, LogLevel::error);
            EXPECT_EQ(unknown[0].arguments, std::vector<std::string>{"Create"});
        }
    }
    testing::drainMainQueue();
    // Only the one valid create posts; the drain after the loop lets that post run.
    EXPECT_EQ(center->addedRequests().size(), 1u);
    NotificationDelegate::shared()->stopPolling();
}

}  // namespace
}  // namespace quillorchard
