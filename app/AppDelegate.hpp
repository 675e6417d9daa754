#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/ui/Application.hpp"

namespace quillorchard {

// The token as two upper-case hexadecimal digits per byte, in order, without separators.
std::string deviceTokenText(const std::vector<std::uint8_t>& token);

// The application's delegate: answers the one scene configuration and relays the answers to
// notifications that reach the app into the shared container for the host.
class AppDelegate final : public ui::ApplicationDelegate,
                          public UserNotificationCenterDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
  public:
    bool applicationWillFinishLaunching() override;
    bool applicationDidFinishLaunching() override;
    ui::SceneConfiguration configurationForConnectingSceneSession(const ui::SceneSession& session) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        const std::vector<std::uint8_t>& token) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error) override;

    void willPresentNotification(UserNotificationCenter& center, const Notification& notification,
                                 std::function<void(PresentationOptions)> completionHandler) override;
    // Writes the record before the completion handler runs.
    void didReceiveNotificationResponse(UserNotificationCenter& center, const NotificationResponse& response,
                                        std::function<void()> completionHandler) override;
};

}  // namespace quillorchard
