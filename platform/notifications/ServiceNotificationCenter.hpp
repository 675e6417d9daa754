#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/notifications/WatchedBusConnection.hpp"

namespace sdbus {
class IConnection;
class IObject;
class IProxy;
class Error;
}  // namespace sdbus

namespace quillorchard {

// The notification centre of a host over the app's notification service, which shows the
// notifications and so hears every answer: it hands an answer back here while this process runs and
// keeps it as a record for the next host otherwise. Permission is the notification server's, asked
// directly. Where the service cannot be reached or started, the centre shows notifications directly
// from then on, and says why once. Everything runs on the centre's own thread.
class ServiceNotificationCenter final : public UserNotificationCenter {
  public:
    ServiceNotificationCenter();
    ~ServiceNotificationCenter() override;
    ServiceNotificationCenter(const ServiceNotificationCenter&) = delete;
    ServiceNotificationCenter& operator=(const ServiceNotificationCenter&) = delete;

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override;
    void requestAuthorization(
        AuthorizationOptions options,
        std::function<void(bool granted, std::optional<Error> error)> completion) override;
    void getNotificationSettings(std::function<void(NotificationSettings)> completion) override;
    void add(NotificationRequest request,
             std::function<void(std::optional<Error> error)> completion) override;
    void setNotificationCategories(std::vector<NotificationCategory> categories) override;
    void removeDeliveredNotifications(std::vector<std::string> identifiers) override;

  private:
    using AddCompletion = std::function<void(std::optional<Error> error)>;

    // The rest runs on the centre's thread only.
    void attach(sdbus::IConnection& connection);
    void detach();
    void present(NotificationRequest request, AddCompletion completion);
    void show(const NotificationRequest& request, bool sound, AddCompletion completion);
    void shown(const NotificationRequest& request, const sdbus::Error* error, AddCompletion completion);
    void answer(const std::string& identifier, const std::string& actionIdentifier);
    void showDirectly(const std::string& reason);

    // Permission always, and every notification once the service is out of reach.
    const std::shared_ptr<DBusNotificationCenter> direct_ = std::make_shared<DBusNotificationCenter>();
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<NotificationCategory> categories_;
    // Shown through the service and not answered yet.
    std::set<std::string> shown_;
    bool directOnly_ = false;
    // Made on each connection and dropped before it.
    std::unique_ptr<sdbus::IProxy> service_;
    std::unique_ptr<sdbus::IObject> answers_;
    // Last: its thread ends before anything the thread uses goes.
    WatchedBusConnection connection_;
};

}  // namespace quillorchard
