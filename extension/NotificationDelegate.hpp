#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/RepeatingTimer.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// How the user answered a notification: clicked true (opened or "OK"), false (dismissed or "Delete"),
// or an error.
using NotificationCallback =
    std::function<void(std::optional<bool> clicked, std::optional<std::string> error)>;

// Keeps one callback per notification id and calls it once with the user's answer, whichever road the
// answer took: the notification centre, or a record the app left in the container.
class NotificationDelegate final : public UserNotificationCenterDelegate,
                                   public std::enable_shared_from_this<NotificationDelegate> {
  public:
    // The one delegate of the process, created on first use.
    static std::shared_ptr<NotificationDelegate> shared();
    // A delegate over the centre; schedules one poll of the records a second later.
    static std::shared_ptr<NotificationDelegate> create(std::shared_ptr<UserNotificationCenter> center);

    explicit NotificationDelegate(std::shared_ptr<UserNotificationCenter> center);

    // Called from any thread.
    void showNotification(const std::string& id, const Json& details, NotificationCallback completion);
    void clearNotification(const std::string& id, std::function<void()> completion);
    void setAuthCallback(std::function<void(AuthorizationStatus)> callback);
    std::function<void(AuthorizationStatus)> authCallback() const;
    // Receives the status text now and again at every later show; replaces the one given before.
    void setPermissionCallback(std::function<void(const std::string& status)> callback);
    // Hands the status's text to the permission callback, if one was given.
    void reportPermissionStatus(AuthorizationStatus status) const;

    // Main queue only.
    void startPolling();
    void stopPolling();
    void pollNotificationRecords();
    void deliverAction(const std::string& id, const std::string& actionIdentifier);
    bool isPolling() const { return timer && timer->isValid(); }
    std::size_t waitingCallbacks() const { return callbacks.size(); }

    // Any thread.
    void handleAction(const std::string& id, const std::string& actionIdentifier);

    void willPresentNotification(UserNotificationCenter& center, const Notification& notification,
                                 std::function<void(PresentationOptions)> completionHandler) override;
    void didReceiveNotificationResponse(UserNotificationCenter& center, const NotificationResponse& response,
                                        std::function<void()> completionHandler) override;

    const std::shared_ptr<UserNotificationCenter> notificationCenter;

  private:
    // On the centre's queue, once the settings are known.
    void postIfAuthorized(const std::string& id, const Json& details, const NotificationSettings& settings);
    // On the main queue, when the centre refused the request or has nothing to show it with.
    void refused(const std::string& id, const std::string& error);

    std::map<std::string, NotificationCallback> callbacks;
    std::shared_ptr<RepeatingTimer> timer;
    // Set on the request thread, called on the centre's queue.
    mutable std::mutex authCallbackMutex_;
    std::function<void(AuthorizationStatus)> authCallback_;
    std::function<void(const std::string&)> permissionCallback_;
};

}  // namespace quillorchard
