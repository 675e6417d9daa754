#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <signal.h>
#include <unistd.h>

#include "platform/process/Subprocess.hpp"
#include "tests/integration/support/NotificationSupport.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

constexpr const char* serviceName = "org.quillorchard.Quillorchard";
// Short, so that the tests see the service end; each test waits for that before the next begins.
constexpr const char* idleSeconds = "2";

// The bus starts the service with the environment the test hands it: the test's container, a short
// idle time.
void setActivationEnvironment(sdbus::IConnection& bus, const std::map<std::string, std::string>& variables) {
    sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus")
        ->callMethod("UpdateActivationEnvironment")
        .onInterface("org.freedesktop.DBus")
        .withArguments(variables);
}

// The sanitizers' settings from the test's environment, with their reports written to files named from
// the prefix: the bus, not the test, sees how the service ends, and a service that fails a sanitizer's
// check leaves the bus as one that ends cleanly does. The list of suppressions that matched is no report.
std::map<std::string, std::string> sanitizerReportsTo(const fs::path& prefix) {
    std::map<std::string, std::string> variables;
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        const std::string given = options != nullptr ? options : "";
        variables[variable] =
            given + (given.empty() ? "" : ":") + "print_suppressions=0:log_path=" + prefix.string();
    }
    return variables;
}

// Hosts and a notification server on a bus that reads the build's service files, so the first host
// that shows a notification makes the bus start the app as the notification service.
class ServiceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        startServer();
        auto environment = sanitizerReportsTo(sanitizerReports());
        environment.insert({{"XDG_DATA_HOME", container.dataHome().string()},
                            {"QUILLORCHARD_SERVICE_IDLE_SECONDS", idleSeconds}});
        setActivationEnvironment(*bus, environment);
        ASSERT_FALSE(ownerOf(*bus, serviceName)) << "a service of an earlier test still runs";
    }
    void TearDown() override {
        if (const auto running = ownerOf(*bus, serviceName)) {
            servicesSeen.insert(*running);
        }
        // Nothing waits for an answer any more, so the service ends by itself.
        EXPECT_TRUE(eventually([&] { return !ownerOf(*bus, serviceName); }, 20s));
        // A leak is reported as the process ends, after its name is gone.
        for (const pid_t pid : servicesSeen) {
            EXPECT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0; }, 10s)) << "the service did not end";
        }
        for (const auto& entry : fs::directory_iterator(sanitizerReports().parent_path())) {
            if (entry.path().filename().string().starts_with(sanitizerReports().filename().string())) {
                std::ifstream report(entry.path());
                ADD_FAILURE() << "the service failed a sanitizer's check:\n" << report.rdbuf();
            }
        }
    }

    // Files named from it hold the service's sanitizer reports, one per process.
    fs::path sanitizerReports() const { return container.root() / "sanitizer-report"; }

    virtual void startServer() { server.start(); }

    pid_t service() {
        const auto pid = ownerOf(*bus, serviceName);
        EXPECT_TRUE(pid) << "the service is not running";
        if (pid) {
            servicesSeen.insert(*pid);
        }
        return pid.value_or(0);
    }
    // Where a server that answers only the showing connection sends its answers.
    std::vector<std::string> showingConnections() { return connectionsOf(*bus, service()); }

    fs::path record(const std::string& id) const {
        return container.root() / "notifications" / (id + ".json");
    }

    TemporaryContainer container;
    std::set<pid_t> servicesSeen;
    std::unique_ptr<sdbus::IConnection> bus = sdbus::createSessionBusConnection();
    NotificationServer server;
};

using ServiceTest = ServiceFixture;

TEST_F(ServiceTest, AnAnswerWhileTheHostRunsArrivesAsToday) {
    Host host;
    grantPermission(host);
    std::uint32_t daemonId = 0;
    for (const UserAnswer& answer : userAnswers) {
        SCOPED_TRACE(answer.id);
        post(host, server, answer.id, ++daemonId);
        const auto to = showingConnections();
        ASSERT_FALSE(to.empty());
        answer.send(server, daemonId, to);
        const auto event = host.nextEvent("notification");
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, answeredEvent(answer));
        EXPECT_FALSE(fs::exists(record(answer.id)));
    }
    const auto median = answerLatency(host, server, 10, [&] { return service(); });
    std::printf("answer to event, through the service: median %lld us of 10\n",
                static_cast<long long>(median.count()));
}

TEST_F(ServiceTest, AnAnswerAfterTheHostEndedReachesTheNextHost) {
    {
        Host host;
        grantPermission(host);
        post(host, server, "harvest");
    }
    const auto to = showingConnections();
    server.actionInvoked(1, "Delete", to);
    ASSERT_TRUE(eventually([&] { return fs::exists(record("harvest")); }));

    Host next;
    ASSERT_EQ(next.send(create("harvest")), Json({{"result", true}}));
    const auto event = next.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "harvest");
    EXPECT_EQ((*event)["clicked"], false);
    EXPECT_FALSE(fs::exists(record("harvest")));
    // The next host's own notification is closed, so the service may end.
    ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == 2; }));
    ASSERT_EQ(next.send({{"method", "notification"}, {"action", "clear"}, {"id", "harvest"}}),
              Json({{"result", true}}));
    ASSERT_TRUE(next.nextEvent("notification"));
}

TEST_F(ServiceTest, ClearClosesTheNotificationOnTheServerAndReportsClosed) {
    Host host;
    grantPermission(host);
    post(host, server, "tidy");
    clear(host, server, "tidy", 1);
}

TEST_F(ServiceTest, TwoHostsShareOneServiceThatEndsWhenNothingWaits) {
    Host first;
    Host second;
    grantPermission(first);
    grantPermission(second);
    post(first, server, "apple", 1);
    const pid_t shared = service();
    post(second, server, "pear", 2);
    EXPECT_EQ(service(), shared);

    const auto to = showingConnections();
    server.actionInvoked(2, "OK", to);
    const auto pear = second.nextEvent("notification");
    ASSERT_TRUE(pear);
    EXPECT_EQ((*pear)["id"], "pear");
    EXPECT_FALSE(first.nextEvent("notification", 1s));

    // The apple still waits for its answer: the service stays past its idle time.
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(idleSeconds) + 1));
    EXPECT_EQ(ownerOf(*bus, serviceName), shared);
    server.actionInvoked(1, "Delete", to);
    const auto apple = first.nextEvent("notification");
    ASSERT_TRUE(apple);
    EXPECT_EQ((*apple)["id"], "apple");
    EXPECT_EQ((*apple)["clicked"], false);
    EXPECT_TRUE(eventually([&] { return !ownerOf(*bus, serviceName); }));
}

TEST_F(ServiceTest, ANotificationThatExpiresHoldsTheServiceNoLonger) {
    Host host;
    grantPermission(host);
    post(host, server, "plum");
    const pid_t running = service();
    constexpr std::uint32_t expired = 1;
    server.notificationClosed(1, expired, showingConnections());
    // Only the idle time keeps it now; without the close it would wait for an answer forever.
    EXPECT_TRUE(eventually([&] { return ownerOf(*bus, serviceName) != running; }, 10s));
    EXPECT_FALSE(host.nextEvent("notification", 1s));
}

// A session bus of the test's own whose service file for the app names a program that fails at once.
class BusWithBrokenService {
  public:
    BusWithBrokenService() {
        fs::create_directories(folder_.dataHome() / "services");
        std::ofstream(folder_.dataHome() / "services" / "org.quillorchard.Quillorchard.service")
            << "[D-BUS Service]\nName=org.quillorchard.Quillorchard\nExec=/bin/false\n";
        const fs::path socket = folder_.dataHome() / "bus";
        std::ofstream(folder_.dataHome() / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
            << "</listen><auth>EXTERNAL</auth><servicedir>" << (folder_.dataHome() / "services").string()
            << "</servicedir><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
               "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
        auto daemon = Subprocess::spawn(
            {"dbus-daemon", "--nofork", "--config-file=" + (folder_.dataHome() / "bus.conf").string()},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
        if (daemon) {
            daemon_.emplace(std::move(*daemon));
        }
        eventually([&] { return acceptsConnections(socket); });
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
    }
    ~BusWithBrokenService() {
        address_.reset();
        if (daemon_) {
            daemon_->kill(SIGTERM);
            daemon_->wait();
        }
    }

  private:
    // Only for its temporary folder.
    TemporaryContainer folder_;
    std::optional<Subprocess> daemon_;
    std::optional<ScopedEnvironment> address_;
};

TEST(BrokenServiceTest, AServiceThatCannotStartLeavesTheHostShowingDirectly) {
    BusWithBrokenService bus;
    TemporaryContainer container;
    NotificationServer server;
    server.start();
    Host host;
    grantPermission(host);
    for (const std::uint32_t daemonId : {1u, 2u}) {
        SCOPED_TRACE(daemonId);
        post(host, server, "direct", daemonId);
        // The host showed it itself, so an answer sent only to the host arrives.
        server.actionInvoked(daemonId, "OK", connectionsOf(server.bus(), host.pid()));
        const auto event = host.nextEvent("notification");
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["id"], "direct");
        EXPECT_EQ((*event)["clicked"], true);
    }
}

// dunst under the test's X server: a real server that sends its answers only to the connection that
// showed the notification, answered as a user would with dunstctl.
class DunstTest : public ServiceFixture {
  protected:
    void startServer() override {
        auto dunst = Subprocess::spawn(
            {"dunst", "-config", "/dev/null"},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
        ASSERT_TRUE(dunst);
        dunst_.emplace(std::move(*dunst));
        ASSERT_TRUE(eventually([&] { return ownerOf(*bus, "org.freedesktop.Notifications").has_value(); }));
    }
    void TearDown() override {
        ServiceFixture::TearDown();
        if (dunst_) {
            dunst_->kill(SIGTERM);
            dunst_->wait();
        }
    }

    static int dunstctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"dunstctl"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto process = Subprocess::spawn(
            command, {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
        return process ? process->wait() : -1;
    }
    static int displayed() {
        auto process = Subprocess::spawn(
            {"dunstctl", "count", "displayed"},
            {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::inherit});
        if (!process) {
            return -1;
        }
        std::string output;
        char buffer[64];
        for (ssize_t got; (got = ::read(process->outputDescriptor(), buffer, sizeof buffer)) > 0;) {
            output.append(buffer, std::size_t(got));
        }
        process->wait();
        return output.empty() ? -1 : std::stoi(output);
    }

    std::optional<Subprocess> dunst_;
};

TEST_F(DunstTest, AnswersReachTheRunningHostAndTheNextOne) {
    {
        Host host;
        grantPermission(host);
        ASSERT_EQ(host.send(create("plum")), Json({{"result", true}}));
        ASSERT_TRUE(eventually([] { return displayed() == 1; }));
        ASSERT_EQ(dunstctl({"close"}), 0);
        const auto event = host.nextEvent("notification");
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["id"], "plum");
        EXPECT_EQ((*event)["clicked"], false);

        ASSERT_EQ(host.send(create("pear")), Json({{"result", true}}));
        ASSERT_TRUE(eventually([] { return displayed() == 1; }));
    }
    ASSERT_EQ(dunstctl({"action", "0"}), 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(record("pear")); }));

    Host next;
    ASSERT_EQ(next.send(create("pear")), Json({{"result", true}}));
    const auto event = next.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["id"], "pear");
    EXPECT_EQ((*event)["clicked"], true);
    // Its own notification, closed, goes to the running host, which no longer waits for it: no record.
    ASSERT_TRUE(eventually([] { return displayed() == 1; }));
    ASSERT_EQ(dunstctl({"close"}), 0);
    ASSERT_TRUE(eventually([] { return displayed() == 0; }));
    EXPECT_FALSE(next.nextEvent("notification", 1s));
    EXPECT_FALSE(fs::exists(record("pear")));
}

}  // namespace
}  // namespace quillorchard
