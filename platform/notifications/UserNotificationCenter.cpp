#include "platform/notifications/UserNotificationCenter.hpp"

#include <mutex>

#include "platform/notifications/DBusNotificationCenter.hpp"

namespace quillorchard {

namespace {

std::mutex currentMutex;
std::shared_ptr<UserNotificationCenter> currentCenter;

}  // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    std::lock_guard lock(currentMutex);
    if (!currentCenter) {
        currentCenter = std::make_shared<DBusNotificationCenter>();
    }
    return currentCenter;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(currentMutex);
    currentCenter = std::move(center);
}

}  // namespace quillorchard
