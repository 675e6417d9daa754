/*
 * Implements the notification operations on the process's shared NotificationDelegate and gives
 * authorization statuses the texts the extension receives. A permission request first installs the
 * permission callback and a forwarding auth callback on the delegate, then asks the notification
 * centre. The centre's answer is mapped to a status and reaches the permission callback through
 * the forwarder.
 */
#include "extension/WebExtNotification.hpp"

#include "extension/NotificationLogging.hpp"

namespace quillorchard {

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
        // Ephemeral has no text of its own and ends as "unknown", like any value the switch does
        // not name.
        case AuthorizationStatus::ephemeral:
            break;
    }
    return "unknown";
}

void WebExtNotification::handleAuthorization(std::function<void(const std::string& status)> callback) {
    const auto delegate = NotificationDelegate::shared();
    delegate->setPermissionCallback(std::move(callback));
    // The forwarder holds no reference of its own to the delegate.
    delegate->setAuthCallback([weak = std::weak_ptr(delegate)](AuthorizationStatus status) {
        if (const auto self = weak.lock()) {
            self->reportPermissionStatus(status);
        }
    });
    delegate->notificationCenter->requestAuthorization(
        AuthorizationOptions::alert | AuthorizationOptions::sound | AuthorizationOptions::badge,
        [delegate](bool granted, std::optional<UserNotificationCenter::Error> error) {
            if (const auto forward = delegate->authCallback()) {
                // The auth callback is read at answer time, so one replaced in the meantime
                // receives the status. Only granted maps to authorized; anything else maps to
                // denied, even when an error came with it.
                forward(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
            }
            if (error) {
                // The error is only logged at debug level; the status has already been forwarded.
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
