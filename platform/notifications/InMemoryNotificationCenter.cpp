/*
 * Implements the centre in memory under one mutex. Each interface call records its arguments and
 * runs its completion straight away on the caller's thread. Test-only setters choose the status
 * and refusal that later calls report, and respond and presentationOptions drive the delegate as
 * the platform would. The accessors return copies of the recorded state, and reset puts every
 * field back to its starting value.
 */
#include "platform/notifications/InMemoryNotificationCenter.hpp"

#include <algorithm>

namespace quillorchard {

void InMemoryNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void InMemoryNotificationCenter::requestAuthorization(
    AuthorizationOptions options, std::function<void(bool granted, std::optional<Error> error)> completion) {
    // The status is copied under the lock and the completion runs after the lock is released, so a
    // completion that calls back into the centre does not deadlock on the non-recursive mutex.
    AuthorizationStatus status;
    {
        std::lock_guard lock(mutex_);
        requestedOptions_ = options;
        status = status_;
    }
    // Granted only when the status is authorized, so provisional or ephemeral report false; no
    // error is ever passed.
    completion(status == AuthorizationStatus::authorized, std::nullopt);
}

void InMemoryNotificationCenter::getNotificationSettings(
    std::function<void(NotificationSettings)> completion) {
    NotificationSettings settings;
    {
        std::lock_guard lock(mutex_);
        // Only the status is filled; unavailable stays none.
        settings.authorizationStatus = status_;
    }
    completion(settings);
}

void InMemoryNotificationCenter::add(NotificationRequest request,
                                     std::function<void(std::optional<Error> error)> completion) {
    std::optional<Error> refusal;
    {
        std::lock_guard lock(mutex_);
        // While a refusal is set, the request is not recorded and the completion receives that
        // error.
        refusal = refusal_;
        if (!refusal) {
            // Adding an identifier again replaces the earlier request and moves it to the end, so
            // added_ holds at most one request per identifier.
            std::erase_if(added_,
                          [&](const NotificationRequest& r) { return r.identifier == request.identifier; });
            added_.push_back(std::move(request));
        }
    }
    completion(refusal);
}

void InMemoryNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

void InMemoryNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    // Removals are appended, duplicates included, and never touch added_, so tests see every
    // identifier that was asked for.
    for (std::string& identifier : identifiers) {
        removed_.push_back(std::move(identifier));
    }
}

void InMemoryNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void InMemoryNotificationCenter::refuseRequests(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
}

NotificationRequest InMemoryNotificationCenter::request(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(added_.begin(), added_.end(),
                                    [&](const NotificationRequest& r) { return r.identifier == identifier; });
    // An identifier that was never added yields a request with only that identifier and empty
    // content, so respond still gives the delegate a notification.
    return found != added_.end() ? *found : NotificationRequest{identifier, {}, {}};
}

void InMemoryNotificationCenter::respond(const std::string& identifier, const std::string& actionIdentifier) {
    // The delegate is locked under the mutex, and the mutex is released before the delegate is
    // called, because request relocks it and a delegate may call back into the centre.
    const auto delegate = [this] {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }();
    if (delegate) {
        // The delegate's completion handler does nothing here.
        delegate->didReceiveNotificationResponse(*this, {{request(identifier)}, actionIdentifier}, [] {});
    }
}

PresentationOptions InMemoryNotificationCenter::presentationOptions(const std::string& identifier) {
    const auto delegate = [this] {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }();
    // The choice counts only if the delegate calls the handler before returning; otherwise, and
    // when there is no delegate, the result is none.
    PresentationOptions chosen = PresentationOptions::none;
    if (delegate) {
        delegate->willPresentNotification(*this, {request(identifier)},
                                          [&chosen](PresentationOptions options) { chosen = options; });
    }
    return chosen;
}

std::vector<NotificationRequest> InMemoryNotificationCenter::addedRequests() const {
    std::lock_guard lock(mutex_);
    return added_;
}

std::vector<NotificationCategory> InMemoryNotificationCenter::categories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<std::string> InMemoryNotificationCenter::removedIdentifiers() const {
    std::lock_guard lock(mutex_);
    return removed_;
}

std::optional<AuthorizationOptions> InMemoryNotificationCenter::requestedOptions() const {
    std::lock_guard lock(mutex_);
    return requestedOptions_;
}

bool InMemoryNotificationCenter::hasDelegate() const {
    std::lock_guard lock(mutex_);
    // False both when no delegate was set and when its owner has released it.
    return !delegate_.expired();
}

void InMemoryNotificationCenter::reset() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    // Authorized, not notDetermined, matches the status a new centre starts with.
    status_ = AuthorizationStatus::authorized;
    refusal_.reset();
    requestedOptions_.reset();
    added_.clear();
    categories_.clear();
    removed_.clear();
}

}  // namespace quillorchard
