#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/notifications/PostedNotificationRegistry.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* busName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

using MethodCalls = std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>>;

// Waits until the condition holds or the time is up; the condition's last answer.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// python3-dbusmock's notification daemon on the test's session bus. It records every call and emits
// the signals a desktop would send when the user answers. Its ids count from 1 in each run.
class NotificationServer {
  public:
    ~NotificationServer() { stop(); }

    void start() {
        bus_ = sdbus::createSessionBusConnection();
        auto server = Subprocess::spawn(
            {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
        ASSERT_TRUE(server.has_value());
        server_.emplace(std::move(*server));
        ASSERT_TRUE(eventually([&] { return isRunning(); })) << "the mock server did not appear on the bus";
        proxy_ = sdbus::createProxy(*bus_, busName, objectPath);
    }

    void stop() {
        if (!server_) {
            return;
        }
        server_->kill(SIGTERM);
        server_->wait();
        server_.reset();
        proxy_.reset();
        EXPECT_TRUE(eventually([&] { return !isRunning(); }));
    }

    bool isRunning() {
        bool hasOwner = false;
        auto bus = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(busName))
            .storeResultsTo(hasOwner);
        return hasOwner;
    }

    // The arguments of every call of the method so far.
    std::vector<std::vector<sdbus::Variant>> calls(const std::string& method) {
        MethodCalls recorded;
        proxy_->callMethod("GetMethodCalls")
            .onInterface(mockInterface)
            .withArguments(method)
            .storeResultsTo(recorded);
        std::vector<std::vector<sdbus::Variant>> arguments;
        for (auto& call : recorded) {
            arguments.push_back(std::get<1>(call));
        }
        return arguments;
    }

    void actionInvoked(std::uint32_t id, const std::string& key) {
        emit("ActionInvoked", "us", {sdbus::Variant(id), sdbus::Variant(key)});
    }
    void notificationClosed(std::uint32_t id, std::uint32_t reason) {
        emit("NotificationClosed", "uu", {sdbus::Variant(id), sdbus::Variant(reason)});
    }

  private:
    void emit(const std::string& name, const std::string& signature,
              const std::vector<sdbus::Variant>& arguments) {
        proxy_->callMethod("EmitSignal")
            .onInterface(mockInterface)
            .withArguments(std::string(busName), name, signature, arguments);
    }

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    std::optional<Subprocess> server_;
};

// The host as a browser drives it: messages answered at once, events collected by polling.
class Host {
  public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // A host that crashed or failed a sanitizer check does not end cleanly.
    ~Host() {
        client_.closeInput();
        EXPECT_EQ(client_.waitForExit(20s), 0);
    }

    Json send(const Json& message) { return client_.request(message).get()["message"]; }

    // The next event of the name, acknowledging every event on the way; none when the time is up.
    std::optional<Json> nextEvent(const std::string& name, std::chrono::milliseconds limit = 10s) {
        return events_.next(name, limit);
    }

  private:
    HostClient client_{QUILLORCHARD_HOST_PATH, Subprocess::Stream::inherit};
    EventPoller events_{client_};
};

Json create(const std::string& id,
            Json details = {{"title", "Quillorchard"}, {"message", "Pears are ripe"}}) {
    return {{"method", "notification"}, {"action", "create"}, {"id", id}, {"details", std::move(details)}};
}

const Json permission = {{"method", "notification"}, {"action", "permission"}};

void grantPermission(Host& host) {
    ASSERT_EQ(host.send(permission), Json({{"result", true}}));
    const auto event = host.nextEvent("permission");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["permission"], "authorized");
}

// Posts one notification and waits until the server shows it as the expected call.
void post(Host& host, NotificationServer& server, const std::string& id, std::size_t expectedCalls = 1) {
    ASSERT_EQ(host.send(create(id)), Json({{"result", true}}));
    ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == expectedCalls; }));
}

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
        const auto sent = Clock::now();
        ASSERT_EQ(
            host.send(create("ripe",
                             {{"title", "Quillorchard"}, {"message", "Pears are ripe"}, {"silent", silent}})),
            Json({{"result", true}}));
        const std::size_t expected = silent ? 2 : 1;
        ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == expected; }));
        EXPECT_GE(Clock::now() - sent, 900ms);

        const auto call = server.calls("Notify").back();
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
    struct Case {
        const char* id;
        std::uint32_t daemonId;
        std::function<void(NotificationServer&, std::uint32_t)> answer;
        Json clicked;
    };
    const Case cases[] = {
        {"ok", 1, [](NotificationServer& s, std::uint32_t id) { s.actionInvoked(id, "OK"); }, true},
        {"opened", 2, [](NotificationServer& s, std::uint32_t id) { s.actionInvoked(id, "default"); }, true},
        {"deleted", 3, [](NotificationServer& s, std::uint32_t id) { s.actionInvoked(id, "Delete"); }, false},
        {"dismissed", 4, [](NotificationServer& s, std::uint32_t id) { s.notificationClosed(id, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        post(host, server, c.id, c.daemonId);
        // The app finds the notifications of this container's hosts, and drops them once answered. The
        // host registers one once the server has answered Notify, so a moment after the call is seen.
        ASSERT_TRUE(eventually([] { return !PostedNotificationRegistry::list().empty(); }));
        const auto posted = PostedNotificationRegistry::list();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].daemonId, c.daemonId);
        EXPECT_EQ(posted[0].identifier, c.id);
        c.answer(server, c.daemonId);
        const auto event = host.nextEvent("notification");
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, Json({{"eventName", "notification"},
                                {"id", c.id},
                                {"action", "closed"},
                                {"clicked", c.clicked},
                                {"error", nullptr}}));
        // A close that follows the action, as some servers send, is not a second answer.
        server.notificationClosed(c.daemonId, 2);
        EXPECT_FALSE(host.nextEvent("notification", 1500ms));
        EXPECT_TRUE(PostedNotificationRegistry::list().empty());
    }
}

TEST_F(NotificationTest, ClosesForOtherReasonsAreNoAnswer) {
    grantPermission(host);
    post(host, server, "expiring");
    for (const std::uint32_t reason : {1u, 3u, 4u}) {
        server.notificationClosed(1, reason);
    }
    EXPECT_FALSE(host.nextEvent("notification", 2s));
}

TEST_F(NotificationTest, ClearClosesTheNotificationOnTheServer) {
    grantPermission(host);
    post(host, server, "tidy");
    const auto sent = Clock::now();
    ASSERT_EQ(host.send({{"method", "notification"}, {"action", "clear"}, {"id", "tidy"}}),
              Json({{"result", true}}));
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_GE(Clock::now() - sent, 2900ms);
    EXPECT_EQ(*event, Json({{"eventName", "notification"}, {"id", "tidy"}, {"action", "closed"}}));
    // The close goes to the server on the notification centre's own thread; the event may come first.
    ASSERT_TRUE(eventually([&] { return !server.calls("CloseNotification").empty(); }));
    const auto closes = server.calls("CloseNotification");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0][0].get<std::int32_t>(), 1);
}

TEST_F(NotificationTest, PermissionIsDeniedWithoutANotificationServer) {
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
    server.actionInvoked(1, "OK");
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "after");
    EXPECT_EQ((*event)["clicked"], true);
}

TEST(NoServerTest, ANotificationThatCannotBeShownSaysSoOnce) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        const char* name;
        std::string busAddress;
        bool permissionFirst;
    };
    const Case cases[] = {
        {"no notification server on the bus", busAddress, false},
        {"no notification server, permission asked first", busAddress, true},
        {"no session bus", "unix:path=/nonexistent/quillorchard-bus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    void willPresentNotification(UserNotificationCenter&, const Notification&,
                                 std::function<void(PresentationOptions)> completionHandler) override {
        completionHandler(PresentationOptions::list);
    }
    void didReceiveNotificationResponse(UserNotificationCenter&, const NotificationResponse& response,
                                        std::function<void()> completionHandler) override {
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

    constexpr std::uint32_t rounds = 300;
    for (std::uint32_t daemonId = 1; daemonId <= rounds; ++daemonId) {
        const std::string id = "n" + std::to_string(daemonId);
        std::promise<std::optional<std::string>> added;
        center.add({id, {"Quillorchard", "Pears are ripe", std::nullopt, ""}, {0ms, false}},
                   [&added](std::optional<std::string> error) { added.set_value(std::move(error)); });
        ASSERT_EQ(added.get_future().get(), std::nullopt);
        server.actionInvoked(daemonId, "OK");
        center.removeDeliveredNotifications({id});
    }

    ASSERT_TRUE(eventually([&] {
        return collector->answered().size() + server.calls("CloseNotification").size() == rounds;
    })) << collector->answered().size()
        << " answered, " << server.calls("CloseNotification").size() << " closed";
    std::set<std::uint32_t> ended;
    for (const std::string& id : collector->answered()) {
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
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket_); }));
    }
    void stop() {
        if (daemon_) {
            daemon_->kill(SIGTERM);
            daemon_->wait();
            daemon_.reset();
        }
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

    server.stop();
    bus.stop();
    bus.start();
    server.start();

    post(host, server, "after");
    server.actionInvoked(1, "OK");
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "after");
}

}  // namespace
}  // namespace quillorchard
