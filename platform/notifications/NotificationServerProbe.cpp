/*
 * Probes the session bus's notification server from two fresh connections. The caller asks the
 * server's name, vendor, version and capabilities, then shows a notification and closes it at
 * once, while both connections listen for the close signal. Which connection hears it tells
 * whether the server broadcasts its answers, sends them only to the caller, or sends none. Bus
 * errors become text in the result, and the found field shows how far the probe got.
 */
#include "platform/notifications/NotificationServerProbe.hpp"

#include <poll.h>

#include <sdbus-c++/sdbus-c++.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/notifications/BusErrorText.hpp"
#include "platform/notifications/DesktopNotificationProtocol.hpp"

namespace quillorchard {

namespace {

namespace protocol = DesktopNotificationProtocol;

// A server call with no reply within this time fails with an sdbus error, which the probe reports
// as its problem.
constexpr std::chrono::seconds callTimeout{5};

// Notes the NotificationClosed signal of one notification as one connection hears it.
class CloseListener {
  public:
    explicit CloseListener(sdbus::IConnection& connection) : connection_(connection) {
        // The match filters by interface and member only, so it notes close signals for any
        // notification; heard picks out the one id.
        connection_.addMatch(
            "type='signal',interface='" + std::string(protocol::interfaceName) +
                "',member='NotificationClosed'",
            [this](sdbus::Message& message) {
                std::uint32_t id = 0;
                std::uint32_t reason = 0;
                // The reason is read but ignored, because only the id matters here.
                message >> id >> reason;
                closed_.push_back(id);
            },
            sdbus::floating_slot);
    }

    bool heard(std::uint32_t id) const {
        for (const std::uint32_t closed : closed_) {
            if (closed == id) {
                return true;
            }
        }
        return false;
    }

    // Handles whatever has arrived; waits at most the given time for something to arrive.
    void process(std::chrono::milliseconds wait) {
        // Handles what has already arrived, waits on the connection's descriptor for at most the
        // given time, then handles again; with zero wait it only handles what is already there.
        while (connection_.processPendingRequest()) {
        }
        const sdbus::IConnection::PollData data = connection_.getEventLoopPollData();
        pollfd descriptor{data.fd, static_cast<short>(data.events), 0};
        ::poll(&descriptor, 1, static_cast<int>(wait.count()));
        while (connection_.processPendingRequest()) {
        }
    }

  private:
    sdbus::IConnection& connection_;
    std::vector<std::uint32_t> closed_;
};

NotificationServerDescription describeServer(sdbus::IProxy& server) {
    NotificationServerDescription description;
    std::string specVersion;
    // The reply also carries the spec version, which is read but not kept.
    server.callMethod("GetServerInformation")
        .onInterface(std::string(protocol::interfaceName))
        .withTimeout(callTimeout)
        .storeResultsTo(description.name, description.vendor, description.version, specVersion);
    server.callMethod("GetCapabilities")
        .onInterface(std::string(protocol::interfaceName))
        .withTimeout(callTimeout)
        .storeResultsTo(description.capabilities);
    return description;
}

std::uint32_t showClosingNotification(sdbus::IProxy& server) {
    std::uint32_t id = 0;
    // Replaces id 0 asks for a new notification; no icon, body, actions or hints are sent, and the
    // expiry is one millisecond.
    server.callMethod("Notify")
        .onInterface(std::string(protocol::interfaceName))
        .withTimeout(callTimeout)
        .withArguments(std::string(protocol::appName), std::uint32_t{0}, std::string(),
                       std::string("Quillorchard is checking notifications"), std::string(),
                       std::vector<std::string>{}, std::map<std::string, sdbus::Variant>{}, std::int32_t{1})
        .storeResultsTo(id);
    // Closing the notification straight away makes the server emit NotificationClosed for this id
    // without any user action.
    server.callMethod("CloseNotification")
        .onInterface(std::string(protocol::interfaceName))
        .withTimeout(callTimeout)
        .withArguments(id);
    return id;
}

SignalReach signalReach(sdbus::IConnection& caller, sdbus::IConnection& bystander, sdbus::IProxy& server,
                        std::chrono::milliseconds patience) {
    // Both listeners are in place before the notification is shown, so a signal that is sent at
    // once is not missed.
    CloseListener callerHears(caller);
    CloseListener bystanderHears(bystander);
    const std::uint32_t id = showClosingNotification(server);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    constexpr std::chrono::milliseconds step{20};
    // Each round, the caller handles what has arrived without waiting and the bystander waits up
    // to 20 ms. The loop stops once the bystander hears the id or patience runs out; for example,
    // 200 ms allows about ten rounds.
    while (std::chrono::steady_clock::now() < deadline && !bystanderHears.heard(id)) {
        callerHears.process(std::chrono::milliseconds(0));
        bystanderHears.process(step);
    }
    // A last pass for the caller, so a signal that came during the final wait still counts.
    callerHears.process(std::chrono::milliseconds(0));
    // A bystander that heard the id means everyone, even if the caller heard it too. A server
    // slower than the patience reads as none.
    return bystanderHears.heard(id) ? SignalReach::everyone
           : callerHears.heard(id)  ? SignalReach::callerOnly
                                    : SignalReach::none;
}

}  // namespace

NotificationServerProbe probeNotificationServer(std::chrono::milliseconds patience) {
    NotificationServerProbe probe;
    std::unique_ptr<sdbus::IConnection> caller;
    std::unique_ptr<sdbus::IConnection> bystander;
    try {
        // If either connection cannot open, found stays noSessionBus.
        caller = sdbus::createSessionBusConnection();
        bystander = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        probe.problem = describe(error);
        return probe;
    }
    // Set before the server is contacted, so any bus error from here on reports noServer with the
    // bus's reason.
    probe.found = NotificationServerProbe::Found::noServer;
    try {
        auto server =
            sdbus::createProxy(*caller, std::string(protocol::busName), std::string(protocol::objectPath));
        probe.server = describeServer(*server);
        probe.server.signals = signalReach(*caller, *bystander, *server, patience);
        // Reached only after both the description and the signal test succeed; if the signal test
        // throws, the description is kept but found stays noServer.
        probe.found = NotificationServerProbe::Found::server;
    } catch (const sdbus::Error& error) {
        probe.problem = describe(error);
    }
    return probe;
}

}  // namespace quillorchard
