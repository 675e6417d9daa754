#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/notifications/PostedNotificationRegistry.hpp"
#include "tests/integration/support/NotificationSupport.hpp"
#include "tests/unit/support/Fixtures.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Members are built in declaration order before SetUp, so the host exists before the server is
// started. Each test can therefore stop or restart the server around the same host.
class NotificationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        server.start();
    }

    testing::TemporaryContainer container;
    NotificationServer server;
    Host host;
};

TEST_F(NotificationTest, NotifyCarriesTheContentActionsAndHintsOneSecondAfterTheRequest) {
    grantPermission(host);
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        // The loop runs twice with the same id, so the second round finds two recorded Notify
        // calls and expects the second to replace the first.
        const auto sent = Clock::now();
        ASSERT_EQ(
            host.send(create("ripe",
                             {{"title", "Quillorchard"}, {"message", "Pears are ripe"}, {"silent", silent}})),
            Json({{"result", true}}));
        const std::size_t expected = silent ? 2 : 1;
        ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == expected; }));
        // The host waits about one second after the request before calling Notify; 900 ms allows
        // for timer slack.
        EXPECT_GE(Clock::now() - sent, 900ms);

        const auto call = server.calls("Notify").back();
        // Notify takes eight arguments: app name, id to replace, icon, summary, body, actions,
        // hints and expiry timeout. The actions list pairs each action key with its label.
        ASSERT_EQ(call.size(), 8u);
        EXPECT_EQ(call[0].get<std::string>(), "Quillorchard");
        // The second show of the same id replaces the first notification.
        EXPECT_EQ(call[1].get<std::uint32_t>(), silent ? 1u : 0u);
        EXPECT_EQ(call[3].get<std::string>(), "Quillorchard");
        EXPECT_EQ(call[4].get<std::string>(), "Pears are ripe");
        EXPECT_EQ(call[5].get<std::vector<std::string>>(),
                  (std::vector<std::string>{"default", "Open", "OK", "\u2713", "Delete", "\u2717"}));
        const auto hints = call[6].get<std::map<std::string, sdbus::Variant>>();
        ASSERT_TRUE(hints.contains("desktop-entry"));
        EXPECT_EQ(hints.at("desktop-entry").get<std::string>(), "org.quillorchard.Quillorchard");
        EXPECT_EQ(hints.contains("suppress-sound"), silent);
        // Every show reports the permission status again.
        const auto status = host.nextEvent("permission");
        ASSERT_TRUE(status);
        EXPECT_EQ((*status)["permission"], "authorized");
    }
}

TEST_F(NotificationTest, EachAnswerOfTheUserArrivesAsOneEvent) {
    grantPermission(host);
    std::uint32_t daemonId = 0;
    for (const UserAnswer& answer : userAnswers) {
        SCOPED_TRACE(answer.id);
        // daemonId matches the id the server hands out, 1 for the first post, 2 for the next, so
        // each answer is sent for the notification just posted.
        post(host, server, answer.id, ++daemonId);
        // The app finds the notifications of this container's hosts, and drops them once answered. The
        // host registers one once the server has answered Notify, so a moment after the call is seen.
        ASSERT_TRUE(eventually([] { return !PostedNotificationRegistry::list().empty(); }));
        const auto posted = PostedNotificationRegistry::list();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].daemonId, daemonId);
        EXPECT_EQ(posted[0].identifier, answer.id);
        answer.send(server, daemonId, {});
        const auto event = host.nextEvent("notification");
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, answeredEvent(answer));
        // A close that follows the action, as some servers send, is not a second answer.
        server.notificationClosed(daemonId, 2);
        EXPECT_FALSE(host.nextEvent("notification", 1500ms));
        EXPECT_TRUE(PostedNotificationRegistry::list().empty());
    }
}

TEST_F(NotificationTest, ClosesForOtherReasonsAreNoAnswer) {
    grantPermission(host);
    post(host, server, "expiring");
    // Close reasons 1, 3 and 4 (expired, closed by a call, undefined) must not be reported as the
    // user's answer; only reason 2 counts as one.
    for (const std::uint32_t reason : {1u, 3u, 4u}) {
        server.notificationClosed(1, reason);
    }
    EXPECT_FALSE(host.nextEvent("notification", 2s));
}

TEST_F(NotificationTest, ClearClosesTheNotificationOnTheServer) {
    grantPermission(host);
    post(host, server, "tidy");
    clear(host, server, "tidy", 1);
}

TEST_F(NotificationTest, PermissionIsDeniedWithoutANotificationServer) {
    // Stopping the server before any request makes the first permission check find no server.
    server.stop();
    ASSERT_EQ(host.send(permission), Json({{"result", true}}));
    const auto denied = host.nextEvent("permission");
    ASSERT_TRUE(denied);
    EXPECT_EQ((*denied)["permission"], "denied");
    // Nothing is posted while denied, and the status is reported again.
    ASSERT_EQ(host.send(create("unseen")), Json({{"result", true}}));
    const auto again = host.nextEvent("permission");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["permission"], "denied");

    // Once a server answers, the same host is authorised.
    server.start();
    ASSERT_EQ(host.send(create("seen")), Json({{"result", true}}));
    const auto authorized = host.nextEvent("permission");
    ASSERT_TRUE(authorized);
    EXPECT_EQ((*authorized)["permission"], "authorized");
    ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == 1; }));
}

TEST_F(NotificationTest, AServerThatRestartsBetweenTwoNotificationsIsUsedAgain) {
    grantPermission(host);
    post(host, server, "before");
    server.stop();
    server.start();
    post(host, server, "after");
    // The new server numbers from 1 again; an id of the old one must not be replaced on it.
    EXPECT_EQ(server.calls("Notify").back()[1].get<std::uint32_t>(), 0u);
    // The new server numbered "after" as 1, so this action answers "after" and not "before".
    server.actionInvoked(1, "OK");
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "after");
    EXPECT_EQ((*event)["clicked"], true);
}

// The host shows directly, and the server sends the answer to the host's connection only: the
// reference for the answers that travel through the app's service.
TEST_F(NotificationTest, AnswerLatencyOfTheDirectRoad) {
    grantPermission(host);
    const auto median = answerLatency(host, server, 10, [&] { return host.pid(); });
    std::printf("answer to event, host shows directly: median %lld us of 10\n",
                static_cast<long long>(median.count()));
}

// The buses of these tests have no service file for the app, so the host cannot start its service.
class DirectFallbackTest : public testing::LogCapture {
  protected:
    // Clearing the current centre makes the next test choose one anew and log its reason again.
    void TearDown() override {
        UserNotificationCenter::setCurrent(nullptr);
        LogCapture::TearDown();
    }
};

TEST_F(DirectFallbackTest, WithoutTheServiceTheHostShowsDirectlyAndSaysWhyOnce) {
    // Starts with no current centre, so current() chooses one here. The second call must return
    // the same object and must not log a second time.
    UserNotificationCenter::setCurrent(nullptr);
    const auto center = UserNotificationCenter::current();
    EXPECT_NE(dynamic_cast<DBusNotificationCenter*>(center.get()), nullptr);
    EXPECT_EQ(UserNotificationCenter::current(), center);
    const auto logged = recordsWithFormat("Showing notifications directly: %s");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::info);
    EXPECT_EQ(
        logged[0].arguments,
        std::vector<std::string>{"the session bus has no service file for org.quillorchard.Quillorchard"});
}

TEST(NoServerTest, ANotificationThatCannotBeShownSaysSoOnce) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        const char* name;
        std::string busAddress;
        bool permissionFirst;
    };
    // The same three checks run without a server on a working bus, with permission asked first,
    // and with a bus address whose socket does not exist.
    const Case cases[] = {
        {"no notification server on the bus", busAddress, false},
        {"no notification server, permission asked first", busAddress, true},
        {"no session bus", "unix:path=/nonexistent/quillorchard-bus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own container and bus address, both undone when the iteration ends.
        testing::TemporaryContainer container;
        const testing::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
        Host host;
        if (c.permissionFirst) {
            ASSERT_EQ(host.send(permission), Json({{"result", true}}));
        }
        const auto sent = Clock::now();
        ASSERT_EQ(host.send(create("unseen")), Json({{"result", true}}));
        const auto event = host.nextEvent("notification", 3s);
        ASSERT_TRUE(event);
        // The closed event with the error must arrive within 2.5 s, and no second event may follow
        // it.
        EXPECT_LE(Clock::now() - sent, 2500ms);
        EXPECT_EQ(*event, Json({{"eventName", "notification"},
                                {"id", "unseen"},
                                {"action", "closed"},
                                {"clicked", nullptr},
                                {"error", "no notification server"}}));
        EXPECT_FALSE(host.nextEvent("notification", 1500ms));
        EXPECT_TRUE(PostedNotificationRegistry::list().empty());
    }
}

// Shows every notification and keeps the identifiers of the answers it is told.
class AnswerCollector final : public UserNotificationCenterDelegate {
  public:
    // Presenting as a list means every notification is shown even while the app runs.
    void willPresentNotification(UserNotificationCenter&, const Notification&,
                                 std::function<void(PresentationOptions)> completionHandler) override {
        completionHandler(PresentationOptions::list);
    }
    void didReceiveNotificationResponse(UserNotificationCenter&, const NotificationResponse& response,
                                        std::function<void()> completionHandler) override {
        // The mutex guards the list between this callback and answered(), which the test thread
        // reads while polling.
        std::lock_guard lock(mutex_);
        answered_.push_back(response.notification.request.identifier);
        completionHandler();
    }
    std::vector<std::string> answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> answered_;
};

// The answer reaches the centre while the clear of the same notification waits for the bus, so the
// clear must not hold on to the entry the answer removes. Each notification ends exactly once: either
// answered or closed.
TEST(ClearWhileAnsweredTest, EachNotificationIsAnsweredOrClosedOnce) {
    testing::TemporaryContainer container;
    NotificationServer server;
    server.start();
    DBusNotificationCenter center;
    const auto collector = std::make_shared<AnswerCollector>();
    center.setDelegate(collector);

    // Three hundred rounds give the race between the answer and the clear many chances to
    // interleave.
    constexpr std::uint32_t rounds = 300;
    for (std::uint32_t daemonId = 1; daemonId <= rounds; ++daemonId) {
        const std::string id = "n" + std::to_string(daemonId);
        std::promise<std::optional<std::string>> added;
        // Waiting on the promise ensures Notify has been answered and the notification is
        // registered before the action and clear are sent back to back.
        center.add({id, {"Quillorchard", "Pears are ripe", std::nullopt, ""}, {0ms, false}},
                   [&added](std::optional<std::string> error) { added.set_value(std::move(error)); });
        ASSERT_EQ(added.get_future().get(), std::nullopt);
        server.actionInvoked(daemonId, "OK");
        center.removeDeliveredNotifications({id});
    }

    // Every round must end exactly once. Answers plus close calls must add up to rounds, and the
    // set below rejects a round counted both ways.
    ASSERT_TRUE(eventually([&] {
        return collector->answered().size() + server.calls("CloseNotification").size() == rounds;
    })) << collector->answered().size()
        << " answered, " << server.calls("CloseNotification").size() << " closed";
    std::set<std::uint32_t> ended;
    for (const std::string& id : collector->answered()) {
        // An id such as "n17" yields round 17.
        ended.insert(std::stoul(id.substr(1)));
    }
    for (const auto& close : server.calls("CloseNotification")) {
        ended.insert(close[0].get<std::uint32_t>());
    }
    EXPECT_EQ(ended.size(), rounds);
    EXPECT_TRUE(PostedNotificationRegistry::list().empty());
}

// A session bus of the test's own at a fixed address, so that it can end and start again there.
class RestartableBus {
  public:
    RestartableBus() {
        // The previous address is kept so that the destructor can put it back.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            previousAddress_ = address;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_.string()).c_str(), 1);
        start();
    }
    ~RestartableBus() {
        stop();
        if (previousAddress_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        }
    }

    void start() {
        auto daemon = Subprocess::spawn(
            {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket_.string()},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
        ASSERT_TRUE(daemon.has_value());
        daemon_.emplace(std::move(*daemon));
        ASSERT_TRUE(eventually([&] { return acceptsConnections(socket_); }));
    }
    void stop() {
        if (daemon_) {
            daemon_->kill(SIGTERM);
            daemon_->wait();
            daemon_.reset();
        }
        // Removing the socket file lets the next start listen at the same path.
        std::filesystem::remove(socket_);
    }

  private:
    // Only for its temporary folder.
    testing::TemporaryContainer folder_;
    std::filesystem::path socket_ = folder_.dataHome() / "bus";
    std::optional<std::string> previousAddress_;
    std::optional<Subprocess> daemon_;
};

TEST(LostBusTest, ABusThatEndsAndComesBackIsConnectedAgain) {
    RestartableBus bus;
    testing::TemporaryContainer container;
    NotificationServer server;
    server.start();
    Host host;
    grantPermission(host);
    post(host, server, "before");

    // The server is stopped before the bus and restarted after it, so it registers on the new bus.
    // The host must reconnect by itself.
    server.stop();
    bus.stop();
    bus.start();
    server.start();

    post(host, server, "after");
    // The restarted server numbers from 1 again, so id 1 is "after".
    server.actionInvoked(1, "OK");
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "after");
}

}  // namespace
}  // namespace quillorchard
