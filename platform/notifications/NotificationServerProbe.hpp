#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillorchard {

// Where a notification server sends its NotificationClosed and ActionInvoked signals.
enum class SignalReach {
    everyone,    // broadcast: any process on the bus, the app among them, hears every answer
    callerOnly,  // unicast to the connection that showed the notification
    none,        // no close signal came at all
};

struct NotificationServerDescription {
    std::string name;
    std::string vendor;
    std::string version;
    std::vector<std::string> capabilities;
    SignalReach signals = SignalReach::none;
};

struct NotificationServerProbe {
    enum class Found { noSessionBus, noServer, server };
    Found found = Found::noSessionBus;
    // Why nothing was found, as the bus said it.
    std::string problem;
    NotificationServerDescription server;
};

// Asks the session bus's notification server who it is and shows it a notification that closes at
// once, listening from a second connection to learn whether its signals reach other processes.
NotificationServerProbe probeNotificationServer(std::chrono::milliseconds patience);

}  // namespace quillorchard
