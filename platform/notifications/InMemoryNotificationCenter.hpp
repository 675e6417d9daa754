#pragma once

#include <mutex>

#include "platform/notifications/UserNotificationCenter.hpp"

namespace quillorchard {

// A notification centre in memory, for unit tests. Completions run at once on the calling thread;
// requests are kept as added, and the test answers them in the user's place.
class InMemoryNotificationCenter final : public UserNotificationCenter {
  public:
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override;
    void requestAuthorization(
        AuthorizationOptions options,
        std::function<void(bool granted, std::optional<Error> error)> completion) override;
    void getNotificationSettings(std::function<void(NotificationSettings)> completion) override;
    void add(NotificationRequest request,
             std::function<void(std::optional<Error> error)> completion) override;
    void setNotificationCategories(std::vector<NotificationCategory> categories) override;
    void removeDeliveredNotifications(std::vector<std::string> identifiers) override;

    // What the next settings query and authorisation request report.
    void setAuthorizationStatus(AuthorizationStatus status);
    // Makes every later add fail with this error.
    void refuseRequests(std::optional<Error> error);
    // The user answers: the delegate is told, as the platform would tell it.
    void respond(const std::string& identifier, const std::string& actionIdentifier);
    // The delegate is asked how to present a notification; returns its choice.
    PresentationOptions presentationOptions(const std::string& identifier);

    std::vector<NotificationRequest> addedRequests() const;
    std::vector<NotificationCategory> categories() const;
    std::vector<std::string> removedIdentifiers() const;
    std::optional<AuthorizationOptions> requestedOptions() const;
    bool hasDelegate() const;
    // Back to a centre nothing has used, authorised.
    void reset();

  private:
    NotificationRequest request(const std::string& identifier) const;

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    AuthorizationStatus status_ = AuthorizationStatus::authorized;
    std::optional<Error> refusal_;
    std::optional<AuthorizationOptions> requestedOptions_;
    std::vector<NotificationRequest> added_;
    std::vector<NotificationCategory> categories_;
    std::vector<std::string> removed_;
};

}  // namespace quillorchard
