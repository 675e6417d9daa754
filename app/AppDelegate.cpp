#include "app/AppDelegate.hpp"

#include <cstdio>
#include <iostream>

namespace quillorchard {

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

}  // namespace quillorchard
