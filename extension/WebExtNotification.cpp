#include "extension/WebExtNotification.hpp"

#include <mutex>

#include "extension/NotificationLogging.hpp"

namespace quillorchard {

namespace {

// Replaced on the request thread and called on the centre's queue.
std::mutex permissionCallbackMutex;
std::function<void(const std::string&)> permissionCallback;

}  // namespace

std::string authorizationStatusText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined:
            return "notDetermined";
        case AuthorizationStatus::denied:
            return "denied";
        case AuthorizationStatus::authorized:
            return "authorized";
        case AuthorizationStatus::provisional:
            return "provisional";
        case AuthorizationStatus::ephemeral:
            break;
    }
    return "unknown";
}

void WebExtNotification::reportPermissionStatus(AuthorizationStatus status) {
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard lock(permissionCallbackMutex);
        callback = permissionCallback;
    }
    if (callback) {
        callback(authorizationStatusText(status));
    }
}

void WebExtNotification::handleAuthorization(std::function<void(const std::string& status)> callback) {
    {
        std::lock_guard lock(permissionCallbackMutex);
        permissionCallback = std::move(callback);
    }
    const auto delegate = NotificationDelegate::shared();
    delegate->setAuthCallback(&WebExtNotification::reportPermissionStatus);
    delegate->notificationCenter->requestAuthorization(
        AuthorizationOptions::alert | AuthorizationOptions::sound | AuthorizationOptions::badge,
        [delegate](bool granted, std::optional<UserNotificationCenter::Error> error) {
            if (const auto forward = delegate->authCallback()) {
                forward(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
            }
            if (error) {
                notificationLogger().debug("%s", *error);
            }
        });
}

void WebExtNotification::show(const std::string& id, const Json& details, NotificationCallback completion) {
    NotificationDelegate::shared()->showNotification(id, details, std::move(completion));
}

void WebExtNotification::clear(const std::string& id, std::function<void()> completion) {
    NotificationDelegate::shared()->clearNotification(id, std::move(completion));
}

}  // namespace quillorchard
