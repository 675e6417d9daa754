#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/notifications/WatchedBusConnection.hpp"

namespace sdbus {
class IConnection;
class IProxy;
class Message;
}  // namespace sdbus

namespace quillorchard {

// The notification centre over the desktop's notification server on the session bus. Everything runs
// on the centre's own thread, which is its queue: calls, the bus's incoming signals and every
// completion. A lost bus is connected again by the next operation; a restarted server is found by its
// bus name.
class DBusNotificationCenter final : public UserNotificationCenter {
  public:
    // Which answers reach the delegate. The app also takes the answers to notifications that a process
    // of its container posted and that no running process will answer any more; it listens from the
    // moment it has a delegate.
    enum class Answers { ownNotifications, alsoThoseOfEndedProcesses };

    explicit DBusNotificationCenter(Answers answers = Answers::ownNotifications);
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override;
    void requestAuthorization(
        AuthorizationOptions options,
        std::function<void(bool granted, std::optional<Error> error)> completion) override;
    void getNotificationSettings(std::function<void(NotificationSettings)> completion) override;
    void add(NotificationRequest request,
             std::function<void(std::optional<Error> error)> completion) override;
    void setNotificationCategories(std::vector<NotificationCategory> categories) override;
    void removeDeliveredNotifications(std::vector<std::string> identifiers) override;
    void setUnansweredCloseHandler(std::function<void(const std::string& identifier)> handler) override;

  private:
    using AddCompletion = std::function<void(std::optional<Error> error)>;

    // A notification the server shows for this process.
    struct Delivered {
        std::string server;
        std::uint32_t daemonId = 0;
        NotificationRequest request;
    };

    // The rest runs on the centre's thread only.
    void attach(sdbus::IConnection& connection);
    void detach();
    void handleSignal(sdbus::Message& message);
    // Takes the identifier by value: the caller's may be the key of the entry that answering forgets.
    void answered(std::string identifier, std::optional<std::string> actionIdentifier);
    void relayIfPosterEnded(const std::string& server, std::uint32_t daemonId,
                            std::optional<std::string> actionIdentifier);
    // The unique bus name of the running server, or the reason there is none.
    std::optional<std::string> serverName(Error& error);
    std::optional<Error> missingServer();
    void present(NotificationRequest request, AddCompletion completion);
    void notify(const NotificationRequest& request, PresentationOptions options,
                const AddCompletion& completion);
    void forget(const std::string& identifier);

    const Answers answers_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::function<void(const std::string& identifier)> unansweredClose_;
    std::vector<NotificationCategory> categories_;
    std::map<std::string, Delivered> delivered_;
    bool authorizationRequested_ = false;
    // Made on each connection and dropped before it.
    std::unique_ptr<sdbus::IProxy> server_;
    std::unique_ptr<sdbus::IProxy> bus_;
    // Last: its thread ends before anything the thread uses goes.
    WatchedBusConnection connection_;
};

}  // namespace quillorchard
