/*
 * Shows system notifications and returns the user's answer to each through a callback kept by id.
 * showNotification stores the callback, starts a one-second polling timer when it is the first,
 * and asks for settings; postIfAuthorized then reports permission and posts the request. Answers
 * come from the center's response callback or from records that pollNotificationRecords reads and
 * removes. Both paths reach deliverAction, which calls and drops the callback and stops polling
 * once none remain. The callbacks map is touched on the main queue, and the permission callbacks
 * sit behind a mutex.
 */
#include "extension/NotificationDelegate.hpp"

#include "extension/NotificationLogging.hpp"
#include "extension/WebExtNotification.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/values/TypedReads.hpp"
#include "shared/NotificationRecords.hpp"

namespace quillorchard {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view categoryIdentifier = "User Actions";

// deliverAction treats the "OK" action as a click and the destructive "Delete" action as not.
NotificationCategory userActions() {
    return {std::string(categoryIdentifier),
            {{"OK", "\u2713", NotificationActionOptions::none},
             {"Delete", "\u2717", NotificationActionOptions::destructive}},
            {}};
}

}  // namespace

std::shared_ptr<NotificationDelegate> NotificationDelegate::shared() {
    static const std::shared_ptr<NotificationDelegate> delegate = create(UserNotificationCenter::current());
    return delegate;
}

std::shared_ptr<NotificationDelegate> NotificationDelegate::create(
    std::shared_ptr<UserNotificationCenter> center) {
    auto delegate = std::make_shared<NotificationDelegate>(std::move(center));
    // Records the app wrote while no host ran are consumed now, whatever waits; by this delegate only
    // while it lives.
    mainQueue().asyncAfter(1s, [weak = std::weak_ptr(delegate)] {
        if (const auto self = weak.lock()) {
            self->pollNotificationRecords();
        }
    });
    return delegate;
}

NotificationDelegate::NotificationDelegate(std::shared_ptr<UserNotificationCenter> center)
    : notificationCenter(std::move(center)) {}

void NotificationDelegate::setAuthCallback(std::function<void(AuthorizationStatus)> callback) {
    std::lock_guard lock(authCallbackMutex_);
    authCallback_ = std::move(callback);
}

std::function<void(AuthorizationStatus)> NotificationDelegate::authCallback() const {
    std::lock_guard lock(authCallbackMutex_);
    return authCallback_;
}

void NotificationDelegate::setPermissionCallback(std::function<void(const std::string& status)> callback) {
    std::lock_guard lock(authCallbackMutex_);
    permissionCallback_ = std::move(callback);
}

// The callback is copied under the lock and called outside it, so it may set a new callback
// without deadlocking on the mutex.
void NotificationDelegate::reportPermissionStatus(AuthorizationStatus status) const {
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard lock(authCallbackMutex_);
        callback = permissionCallback_;
    }
    if (callback) {
        callback(authorizationStatusText(status));
    }
}

void NotificationDelegate::showNotification(const std::string& id, const Json& details,
                                            NotificationCallback completion) {
    // A missing title or message fails through the callback on the main queue, and nothing is
    // stored or posted.
    if (!readText(details, "title") || !readText(details, "message")) {
        mainQueue().async(
            [completion = std::move(completion)] { completion(std::nullopt, "title or message missing"); });
        return;
    }
    notificationCenter->setDelegate(weak_from_this());
    mainQueue().async([self = shared_from_this(), id, details, completion = std::move(completion)]() mutable {
        // Polling starts only when the map goes from empty to one entry, so a single timer serves
        // all waiting notifications.
        if (self->callbacks.empty()) {
            self->startPolling();
        }
        // A repeated id replaces the earlier callback, which is then never called.
        self->callbacks.insert_or_assign(id, std::move(completion));
        self->notificationCenter->getNotificationSettings([self, id, details](NotificationSettings settings) {
            self->postIfAuthorized(id, details, settings);
        });
    });
}

void NotificationDelegate::postIfAuthorized(const std::string& id, const Json& details,
                                            const NotificationSettings& settings) {
    // Permission is reported on every attempt, before anything is posted.
    reportPermissionStatus(settings.authorizationStatus);
    if (settings.unavailable) {
        mainQueue().async(
            [self = shared_from_this(), id, error = *settings.unavailable] { self->refused(id, error); });
        return;
    }
    // Any other status posts nothing and leaves the callback in the map.
    if (settings.authorizationStatus != AuthorizationStatus::authorized) {
        return;
    }
    notificationLogger().debug("Showing notification %s", id);
    MutableNotificationContent content;
    content.title = readText(details, "title").value_or("");
    content.body = readText(details, "message").value_or("");
    // A sound plays unless "silent" is exactly true; an absent or false value both play it.
    if (readBoolean(details, "silent") != true) {
        content.sound = NotificationSound::defaultSound();
    }
    content.categoryIdentifier = std::string(categoryIdentifier);
    // The trigger shows the notification after one second and does not repeat.
    NotificationRequest request{id, std::move(content), TimeIntervalNotificationTrigger{1s, false}};
    notificationCenter->add(
        std::move(request), [self = shared_from_this(), id](std::optional<std::string> error) {
            if (error) {
                // Only a failure to add calls back now; on success the callback waits for the
                // user's action.
                mainQueue().async([self, id, error = std::move(*error)] { self->refused(id, error); });
            }
        });
    notificationCenter->setNotificationCategories({userActions()});
}

void NotificationDelegate::refused(const std::string& id, const std::string& error) {
    const auto found = callbacks.find(id);
    if (found == callbacks.end()) {
        return;
    }
    // The callback is moved out and erased before it runs, so it runs at most once.
    const NotificationCallback callback = std::move(found->second);
    callbacks.erase(found);
    callback(std::nullopt, error);
    if (callbacks.empty()) {
        stopPolling();
    }
}

void NotificationDelegate::clearNotification(const std::string& id, std::function<void()> completion) {
    notificationLogger().debug("Clearing notification %s", id);
    // Removal happens after three seconds and captures the center rather than the delegate, so it
    // still happens if the delegate is gone.
    mainQueue().asyncAfter(3s, [center = notificationCenter, id, completion = std::move(completion)] {
        center->removeDeliveredNotifications({id});
        completion();
    });
}

void NotificationDelegate::startPolling() {
    notificationLogger().debug("startPolling");
    timer = RepeatingTimer::scheduled(1s, [weak = weak_from_this()](RepeatingTimer&) {
        if (const auto self = weak.lock()) {
            self->pollNotificationRecords();
        }
    });
}

void NotificationDelegate::stopPolling() {
    notificationLogger().debug("stopPolling");
    if (timer) {
        timer->invalidate();
    }
}

void NotificationDelegate::pollNotificationRecords() {
    // An empty or unreadable record is dropped once read. Only records with an actionIdentifier
    // produce an action.
    for (const std::string& id : listNotifications()) {
        const std::optional<Json> record = readAndRemoveNotification(id);
        if (!record || record->empty()) {
            continue;
        }
        if (const auto actionIdentifier = readText(*record, "actionIdentifier")) {
            handleAction(id, *actionIdentifier);
        }
    }
}

void NotificationDelegate::handleAction(const std::string& id, const std::string& actionIdentifier) {
    notificationLogger().debug("User clicked on notification %s with action %s", id, actionIdentifier);
    // Hops to the main queue, where the callbacks map is touched, whichever thread the action came
    // from.
    mainQueue().async(
        [self = shared_from_this(), id, actionIdentifier] { self->deliverAction(id, actionIdentifier); });
}

void NotificationDelegate::deliverAction(const std::string& id, const std::string& actionIdentifier) {
    const auto found = callbacks.find(id);
    if (found == callbacks.end()) {
        notificationLogger().debug("No callback found for notification %s", id);
    } else {
        const NotificationCallback callback = std::move(found->second);
        callbacks.erase(found);
        // Dismissing or choosing "Delete" gives clicked false, the default tap or "OK" gives true,
        // and any other action gives an error.
        if (actionIdentifier == NotificationDismissActionIdentifier || actionIdentifier == "Delete") {
            callback(false, std::nullopt);
        } else if (actionIdentifier == NotificationDefaultActionIdentifier || actionIdentifier == "OK") {
            callback(true, std::nullopt);
        } else {
            callback(std::nullopt, "Unknown action");
        }
    }
    // This is checked even when no callback matched, so a stray action also stops the timer if
    // nothing waits.
    if (callbacks.empty()) {
        stopPolling();
    }
}

void NotificationDelegate::willPresentNotification(
    UserNotificationCenter&, const Notification& notification,
    std::function<void(PresentationOptions)> completionHandler) {
    notificationLogger().debug("willPresent notification %s", notification.request.identifier);
    // Notifications are presented with sound and in the list even while the app is in front.
    completionHandler(PresentationOptions::sound | PresentationOptions::list);
}

void NotificationDelegate::didReceiveNotificationResponse(UserNotificationCenter&,
                                                          const NotificationResponse& response,
                                                          std::function<void()> completionHandler) {
    handleAction(response.notification.request.identifier, response.actionIdentifier);
    // The handler is called at once; the action itself is handled later on the main queue.
    completionHandler();
}

}  // namespace quillorchard
