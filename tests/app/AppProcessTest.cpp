/*
 * Runs the built app as its own process on the test's session bus, beside the mock notification
 * daemon from python3-dbusmock. The fixture starts the daemon and waits for its bus name, then
 * starts the app and waits for the app's name. Teardown sends SIGTERM to the app first and then to
 * the daemon. The first test posts a notification through one host, lets that host exit, and
 * answers it through the daemon's ActionInvoked signal. It then checks that the stored answer
 * reaches a later host. The second test checks that a second start of the app hands its window to
 * an app already running as a service.
 */
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/notifications/PostedNotificationRegistry.hpp"
#include "platform/process/Subprocess.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tools/EventPoller.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The condition is checked before the deadline on every pass, so its last check comes just before
// the limit runs out. With the 30 s default and 50 ms sleeps that is about 600 checks.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
    for (const auto deadline = Clock::now() + limit; !condition(); std::this_thread::sleep_for(50ms)) {
        if (Clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

// The bus daemon's NameHasOwner is true once some process owns the well-known name; the tests use
// it as the sign that a process is ready.
bool hasOwner(sdbus::IConnection& bus, const std::string& name) {
    bool owned = false;
    sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus")
        ->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .storeResultsTo(owned);
    return owned;
}

// The app as a desktop starts it, beside python3-dbusmock's notification daemon on the test's bus.
class AppProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the daemon's stderr is inherited, so its errors show in the test output while its
        // other streams are dropped.
        auto server = Subprocess::spawn(
            {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
        ASSERT_TRUE(server);
        server_.emplace(std::move(*server));
        // Waited for before the app starts, so the app meets a notification server that already
        // answers.
        ASSERT_TRUE(eventually([&] { return hasOwner(*bus_, "org.freedesktop.Notifications"); }));
        auto app = Subprocess::spawn(
            {QUILLORCHARD_APP_PATH},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
        ASSERT_TRUE(app);
        app_.emplace(std::move(*app));
        ASSERT_TRUE(eventually([&] { return hasOwner(*bus_, "org.quillorchard.Quillorchard"); }));
    }

    void TearDown() override {
        // The app is stopped before the daemon it talks to; an empty optional means that process
        // never started.
        for (auto* process : {&app_, &server_}) {
            if (*process) {
                (*process)->kill(SIGTERM);
                (*process)->wait();
            }
        }
    }

    // The mock's EmitSignal makes the daemon send ActionInvoked with signature "us", meaning the
    // daemon's notification id and the action key, just as a server does when the user picks an
    // action.
    void actionInvoked(std::uint32_t daemonId, const std::string& key) {
        sdbus::createProxy(*bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications")
            ->callMethod("EmitSignal")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(std::string("org.freedesktop.Notifications"), std::string("ActionInvoked"),
                           std::string("us"),
                           std::vector<sdbus::Variant>{sdbus::Variant(daemonId), sdbus::Variant(key)});
    }

    testing::TemporaryContainer container;
    std::unique_ptr<sdbus::IConnection> bus_ = sdbus::createSessionBusConnection();
    std::optional<Subprocess> server_;
    std::optional<Subprocess> app_;
};

TEST_F(AppProcessTest, TheAnswerToANotificationOfAnEndedHostReachesTheNextHost) {
    const Json create = {{"method", "notification"},
                         {"action", "create"},
                         {"id", "harvest"},
                         {"details", {{"title", "Quillorchard"}, {"message", "Pears are ripe"}}}};
    {
        // This host lives only inside the braces, so it has exited before the notification is
        // answered.
        HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
        host.request({{"method", "notification"}, {"action", "permission"}}).get();
        // Waits for the permission answer before creating the notification.
        ASSERT_TRUE(EventPoller(host).next("permission", 30s));
        host.request(create).get();
        // The notification counts as posted once the registry lists exactly one entry.
        ASSERT_TRUE(eventually([] { return PostedNotificationRegistry::list().size() == 1; }));
        // Closing input lets the host end, and 0 says it ended normally.
        host.closeInput();
        ASSERT_EQ(host.waitForExit(20s), 0);
    }
    const fs::path record = container.root() / "notifications" / "harvest.json";
    // Repeated in case the app was not listening yet; once relayed the entry is gone and repeats are ignored.
    ASSERT_TRUE(eventually([&] {
        // Each outer try sends the signal again and gives the record 1 s to appear; the outer
        // limit of 30 s bounds the tries.
        actionInvoked(1, "Delete");
        return eventually([&] { return fs::exists(record); }, 1s);
    }));
    // Relaying the answer removed the posted entry, so the registry is empty again.
    EXPECT_TRUE(PostedNotificationRegistry::list().empty());

    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    host.request(create).get();
    // Creating the same id from a new host delivers the stored answer as a notification event, and
    // that uses up the record file.
    const auto event = EventPoller(host).next("notification", 30s);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "harvest");
    EXPECT_EQ((*event)["clicked"], false);
    EXPECT_FALSE(fs::exists(record));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

// The titles of the X server's windows, as xwininfo lists them.
std::string windowTree() {
    // Only stdout is piped, because that is what gets read.
    auto xwininfo = Subprocess::spawn(
        {"xwininfo", "-root", "-tree"},
        {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
    std::string tree;
    if (!xwininfo) {
        return tree;
    }
    char buffer[4096];
    // Reads to end of file or error before waiting, so the child cannot block on a full pipe.
    for (ssize_t got; (got = ::read(xwininfo->outputDescriptor(), buffer, sizeof buffer)) > 0;) {
        tree.append(buffer, std::size_t(got));
    }
    xwininfo->wait();
    return tree;
}

// An app started with --gapplication-service owns the bus name and shows no window until a second
// start activates it.
TEST(AppServiceTest, StartingTheAppWhileTheServiceRunsShowsTheWindowInTheService) {
    testing::TemporaryContainer container;
    const auto bus = sdbus::createSessionBusConnection();
    auto service = Subprocess::spawn(
        {QUILLORCHARD_APP_PATH, "--gapplication-service"},
        {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
    ASSERT_TRUE(service);
    ASSERT_TRUE(eventually([&] { return hasOwner(*bus, "org.quillorchard.Quillorchard"); }));
    // The quotes match the title as xwininfo prints it, so a window whose title only contains this
    // word does not count.
    const std::string title = "\"Quillorchard\"";
    EXPECT_EQ(windowTree().find(title), std::string::npos);

    auto app = Subprocess::spawn(
        {QUILLORCHARD_APP_PATH},
        {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
    ASSERT_TRUE(app);
    // The second start hands the activation to the service and ends.
    EXPECT_EQ(app->wait(), 0);
    EXPECT_TRUE(eventually([&] { return windowTree().find(title) != std::string::npos; }));
    // The service keeps running after the second start has handed over and exited.
    EXPECT_FALSE(service->poll());
    service->kill(SIGTERM);
    service->wait();
}

}  // namespace
}  // namespace quillorchard
