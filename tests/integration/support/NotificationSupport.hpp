#pragma once

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

// A notification server on the test's session bus and hosts driven as a browser drives them.
namespace quillorchard::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr const char* busName = "org.freedesktop.Notifications";
inline constexpr const char* objectPath = "/org/freedesktop/Notifications";
inline constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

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

// Whether a daemon listens on the socket: its file appears when it is bound, before it listens.
inline bool acceptsConnections(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (client >= 0) {
        ::close(client);
    }
    return connected;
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

    // The answers go to every process, or, as many servers send them, only to the given connections.
    void actionInvoked(std::uint32_t id, const std::string& key, const std::vector<std::string>& to = {}) {
        emit("ActionInvoked", "us", {sdbus::Variant(id), sdbus::Variant(key)}, to);
    }
    void notificationClosed(std::uint32_t id, std::uint32_t reason, const std::vector<std::string>& to = {}) {
        emit("NotificationClosed", "uu", {sdbus::Variant(id), sdbus::Variant(reason)}, to);
    }

    sdbus::IConnection& bus() { return *bus_; }

  private:
    void emit(const std::string& name, const std::string& signature,
              const std::vector<sdbus::Variant>& arguments, const std::vector<std::string>& destinations) {
        if (destinations.empty()) {
            proxy_->callMethod("EmitSignal")
                .onInterface(mockInterface)
                .withArguments(std::string(busName), name, signature, arguments);
        }
        for (const std::string& destination : destinations) {
            proxy_->callMethod("EmitSignalDetailed")
                .onInterface(mockInterface)
                .withArguments(
                    std::string(busName), name, signature, arguments,
                    std::map<std::string, sdbus::Variant>{{"destination", sdbus::Variant(destination)}});
        }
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
    pid_t pid() const { return client_.pid(); }

    Json send(const Json& message) { return client_.request(message).get()["message"]; }

    // The next event of the name, acknowledging every event on the way; none when the time is up.
    std::optional<Json> nextEvent(const std::string& name, std::chrono::milliseconds limit = 10s) {
        return events_.next(name, limit);
    }
    // The same without pausing between polls, to see when the event was queued.
    std::optional<Json> nextEventAtOnce(const std::string& name, std::chrono::milliseconds limit = 10s) {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
            if (auto event = events_.poll(); event && (*event)["eventName"] == name) {
                return event;
            }
        }
        return std::nullopt;
    }
    void end() { client_.closeInput(); }

  private:
    HostClient client_{QUILLORCHARD_HOST_PATH, Subprocess::Stream::inherit};
    EventPoller events_{client_};
};

inline Json create(const std::string& id,
                   Json details = {{"title", "Quillorchard"}, {"message", "Pears are ripe"}}) {
    return {{"method", "notification"}, {"action", "create"}, {"id", id}, {"details", std::move(details)}};
}

inline const Json permission = {{"method", "notification"}, {"action", "permission"}};

inline void grantPermission(Host& host) {
    ASSERT_EQ(host.send(permission), Json({{"result", true}}));
    const auto event = host.nextEvent("permission");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["permission"], "authorized");
}

// Posts one notification and waits until the server shows it as the expected call.
inline void post(Host& host, NotificationServer& server, const std::string& id,
                 std::size_t expectedCalls = 1) {
    ASSERT_EQ(host.send(create(id)), Json({{"result", true}}));
    ASSERT_TRUE(eventually([&] { return server.calls("Notify").size() == expectedCalls; }));
}

// Clears a shown notification: the host reports it closed three seconds after the clear, and the server
// gets one close, of the given id.
inline void clear(Host& host, NotificationServer& server, const std::string& id, std::uint32_t daemonId) {
    const auto sent = Clock::now();
    ASSERT_EQ(host.send({{"method", "notification"}, {"action", "clear"}, {"id", id}}),
              Json({{"result", true}}));
    const auto event = host.nextEvent("notification");
    ASSERT_TRUE(event);
    EXPECT_GE(Clock::now() - sent, 2900ms);
    EXPECT_EQ(*event, Json({{"eventName", "notification"}, {"id", id}, {"action", "closed"}}));
    // The close goes to the server on the notification centre's own thread; the event may come first.
    ASSERT_TRUE(eventually([&] { return !server.calls("CloseNotification").empty(); }));
    const auto closes = server.calls("CloseNotification");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0][0].get<std::int32_t>(), std::int32_t(daemonId));
}

// Each way a user answers a notification, sent to every process or only to the given connections.
struct UserAnswer {
    const char* id;
    void (*send)(NotificationServer& server, std::uint32_t daemonId, const std::vector<std::string>& to);
    bool clicked;
};
inline const UserAnswer userAnswers[] = {
    {"ok", [](NotificationServer& s, std::uint32_t id, const auto& to) { s.actionInvoked(id, "OK", to); },
     true},
    {"opened",
     [](NotificationServer& s, std::uint32_t id, const auto& to) { s.actionInvoked(id, "default", to); },
     true},
    {"deleted",
     [](NotificationServer& s, std::uint32_t id, const auto& to) { s.actionInvoked(id, "Delete", to); },
     false},
    {"dismissed",
     [](NotificationServer& s, std::uint32_t id, const auto& to) { s.notificationClosed(id, 2, to); }, false},
};

// The host's event for an answer to the notification.
inline Json answeredEvent(const UserAnswer& answer) {
    return {{"eventName", "notification"},
            {"id", answer.id},
            {"action", "closed"},
            {"clicked", answer.clicked},
            {"error", nullptr}};
}

// The unique names of the bus connections of a process: where a server that answers only the
// connection that showed a notification sends its answers.
inline std::vector<std::string> connectionsOf(sdbus::IConnection& bus, pid_t process) {
    auto daemon = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    daemon->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
    std::vector<std::string> connections;
    for (const std::string& name : names) {
        if (!name.starts_with(":")) {
            continue;
        }
        std::uint32_t owner = 0;
        try {
            daemon->callMethod("GetConnectionUnixProcessID")
                .onInterface("org.freedesktop.DBus")
                .withArguments(name)
                .storeResultsTo(owner);
        } catch (const sdbus::Error&) {
            continue;  // gone meanwhile
        }
        if (pid_t(owner) == process) {
            connections.push_back(name);
        }
    }
    return connections;
}

// The process that owns the well-known name, if any does.
inline std::optional<pid_t> ownerOf(sdbus::IConnection& bus, const std::string& name) {
    auto daemon = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    try {
        std::uint32_t owner = 0;
        daemon->callMethod("GetConnectionUnixProcessID")
            .onInterface("org.freedesktop.DBus")
            .withArguments(name)
            .storeResultsTo(owner);
        return pid_t(owner);
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

// Median time from the server's answer to its event in the host, over rounds of show and answer; the
// answer goes only to the connections of the process that `shower` names once the notification shows.
inline std::chrono::microseconds answerLatency(Host& host, NotificationServer& server, int rounds,
                                               const std::function<pid_t()>& shower) {
    std::vector<std::chrono::microseconds> latencies;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t shown = server.calls("Notify").size();
        EXPECT_EQ(host.send(create("timed")), Json({{"result", true}}));
        EXPECT_TRUE(eventually([&] { return server.calls("Notify").size() == shown + 1; }));
        const auto destinations = connectionsOf(server.bus(), shower());
        // The host or service takes the Notify reply a moment after the server recorded the call.
        std::this_thread::sleep_for(100ms);
        const auto answered = Clock::now();
        server.actionInvoked(std::uint32_t(shown + 1), "OK", destinations);
        const auto event = host.nextEventAtOnce("notification");
        latencies.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - answered));
        EXPECT_TRUE(event);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies[latencies.size() / 2];
}

}  // namespace quillorchard::testing
