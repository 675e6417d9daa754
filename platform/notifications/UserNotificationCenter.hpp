#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications/NotificationTypes.hpp"

namespace quillorchard {

class UserNotificationCenter;

// Asked before a notification is shown and told how the user answered one. Called on the centre's
// own queue.
class UserNotificationCenterDelegate {
  public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresentNotification(UserNotificationCenter& center, const Notification& notification,
                                         std::function<void(PresentationOptions)> completionHandler) = 0;
    virtual void didReceiveNotificationResponse(UserNotificationCenter& center,
                                                const NotificationResponse& response,
                                                std::function<void()> completionHandler) = 0;
};

// Posts local notifications and reports the user's answers. Completions run on the centre's own
// queue; errors come as their readable description.
class UserNotificationCenter {
  public:
    using Error = std::string;

    virtual ~UserNotificationCenter() = default;

    // The centre of this process: the app's notification service where the session bus can reach or start
    // it, the desktop's notification server otherwise, unless a test or the app installed another.
    static std::shared_ptr<UserNotificationCenter> current();
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);

    // The centre holds the delegate weakly.
    virtual void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) = 0;
    virtual void requestAuthorization(
        AuthorizationOptions options,
        std::function<void(bool granted, std::optional<Error> error)> completion) = 0;
    virtual void getNotificationSettings(std::function<void(NotificationSettings)> completion) = 0;
    // Completes once the trigger has fired and the notification was handed to the server, or failed.
    virtual void add(NotificationRequest request,
                     std::function<void(std::optional<Error> error)> completion) = 0;
    virtual void setNotificationCategories(std::vector<NotificationCategory> categories) = 0;
    virtual void removeDeliveredNotifications(std::vector<std::string> identifiers) = 0;
    // Told, on the centre's queue, the identifier of each shown notification that went away without an
    // answer (it expired, or a program closed it), for a process that waits on its notifications. Only
    // a centre whose server can say so calls it.
    virtual void setUnansweredCloseHandler(std::function<void(const std::string& identifier)>) {}
};

}  // namespace quillorchard
