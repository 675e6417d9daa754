/*
 * Builds the notification centres' logger from the main bundle's identifier and the executable
 * name followed by /UserNotificationCenter.
 */
#include "platform/notifications/NotificationCenterLogger.hpp"

#include <string>

#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

Logger notificationCenterLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/UserNotificationCenter");
}

}  // namespace quillorchard
