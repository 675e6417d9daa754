#include "platform/notifications/UserNotificationCenter.hpp"

#include <mutex>

#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/notifications/NotificationCenterLogger.hpp"
#include "platform/notifications/NotificationServiceReach.hpp"
#include "platform/notifications/ServiceNotificationCenter.hpp"

namespace quillorchard {

namespace {

std::mutex currentMutex;
std::shared_ptr<UserNotificationCenter> currentCenter;

// Through the app's service, which keeps the answers this process no longer waits for; directly where
// the bus cannot reach or start it.
std::shared_ptr<UserNotificationCenter> defaultCenter() {
    if (const auto problem = notificationServiceProblem()) {
        notificationCenterLogger().info("Showing notifications directly: %s", *problem);
        return std::make_shared<DBusNotificationCenter>();
    }
    return std::make_shared<ServiceNotificationCenter>();
}

}  // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    std::lock_guard lock(currentMutex);
    if (!currentCenter) {
        currentCenter = defaultCenter();
    }
    return currentCenter;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(currentMutex);
    currentCenter = std::move(center);
}

}  // namespace quillorchard
