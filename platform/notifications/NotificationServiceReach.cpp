/*
 * Checks whether the app's notification service can be used on the session bus, either because it
 * already owns its well-known name or because the bus lists that name as activatable and can start
 * it. Otherwise it returns the reason as text.
 */
#include "platform/notifications/NotificationServiceReach.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/notifications/BusErrorText.hpp"
#include "platform/notifications/NotificationServiceProtocol.hpp"

namespace quillorchard {

std::optional<std::string> notificationServiceProblem() {
    const std::string name(NotificationServiceProtocol::busName);
    try {
        const auto connection = sdbus::createSessionBusConnection();
        const auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool running = false;
        // An owner means the service runs now, and no activation is needed.
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(std::chrono::seconds(5))
            .withArguments(name)
            .storeResultsTo(running);
        if (running) {
            return std::nullopt;
        }
        std::vector<std::string> activatable;
        // If the service is not running, the bus can still start it when the name appears among
        // its activatable names.
        bus->callMethod("ListActivatableNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(std::chrono::seconds(5))
            .storeResultsTo(activatable);
        if (std::find(activatable.begin(), activatable.end(), name) != activatable.end()) {
            return std::nullopt;
        }
        return "the session bus has no service file for " + name;
    } catch (const sdbus::Error& error) {
        // Any bus error, whether failing to connect or a call timing out after five seconds, is
        // reported as no session bus.
        return "no session bus: " + describe(error);
    }
}

}  // namespace quillorchard
