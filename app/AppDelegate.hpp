#pragma once

#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/ui/Application.hpp"

namespace quillorchard {

// The application's delegate: answers the one scene configuration and hands the answers to
// notifications that reach the app to the host that showed them, or into the shared container for the
// next host when that one has ended.
class AppDelegate final : public ui::ApplicationDelegate,
                          public UserNotificationCenterDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
  public:
    bool applicationWillFinishLaunching() override;
    bool applicationDidFinishLaunching() override;
    ui::SceneConfiguration configurationForConnectingSceneSession(const ui::SceneSession& session) override;

    void willPresentNotification(UserNotificationCenter& center, const Notification& notification,
                                 std::function<void(PresentationOptions)> completionHandler) override;
    // Writes the record before the completion handler runs, unless the host that showed the notification
    // through the service still runs; a hand-over that fails writes it later.
    void didReceiveNotificationResponse(UserNotificationCenter& center, const NotificationResponse& response,
                                        std::function<void()> completionHandler) override;
};

}  // namespace quillorchard
