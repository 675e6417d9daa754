#include "app/AppDelegate.hpp"

#include <cstdio>
#include <iostream>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "shared/NotificationRecords.hpp"

namespace quillorchard {

namespace {

Logger appDelegateLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/AppDelegate");
}

}  // namespace

std::string deviceTokenText(const std::vector<std::uint8_t>& token) {
    std::string text;
    for (const std::uint8_t byte : token) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

bool AppDelegate::applicationWillFinishLaunching() {
    UserNotificationCenter::current()->setDelegate(weak_from_this());
    return true;
}

bool AppDelegate::applicationDidFinishLaunching() {
    return true;
}

ui::SceneConfiguration AppDelegate::configurationForConnectingSceneSession(const ui::SceneSession& session) {
    return {"Default Configuration", session.role};
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    const std::vector<std::uint8_t>& token) {
    std::cout << deviceTokenText(token) << std::endl;
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    std::cout << "i am not available in simulator " << error << std::endl;
}

void AppDelegate::willPresentNotification(UserNotificationCenter&, const Notification& notification,
                                          std::function<void(PresentationOptions)> completionHandler) {
    appDelegateLogger().debug("willPresent notification %s", notification.request.identifier);
    completionHandler(PresentationOptions::sound | PresentationOptions::list);
}

void AppDelegate::didReceiveNotificationResponse(UserNotificationCenter&,
                                                 const NotificationResponse& response,
                                                 std::function<void()> completionHandler) {
    const std::string& id = response.notification.request.identifier;
    appDelegateLogger().debug("User clicked on notification %s with action %s", id,
                              response.actionIdentifier);
    addNotification(id, response.actionIdentifier);
    completionHandler();
}

}  // namespace quillorchard
