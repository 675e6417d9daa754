/*
 * Presents notifications through the app's notification service on the session bus, with a direct
 * centre as fallback. Public calls hand their work to the connection's queue thread: add waits out
 * the trigger delay there, present asks the delegate, show calls the service's Show method, and
 * shown records the outcome. The service calls back through the Answer method exported by attach,
 * which clears the entry in shown_ and tells the delegate. A failed connect, or a bus-level error
 * on Show, sets directOnly_ for good and sends the request again through present. Permission and
 * settings always go to the direct centre.
 */
#include "platform/notifications/ServiceNotificationCenter.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>

#include "platform/notifications/BusErrorText.hpp"
#include "platform/notifications/NotificationCenterLogger.hpp"
#include "platform/notifications/NotificationServiceProtocol.hpp"

namespace quillorchard {

namespace {

namespace protocol = NotificationServiceProtocol;

// Long enough for the bus to start the app.
constexpr std::chrono::seconds showTimeout{25};
constexpr std::chrono::seconds closeTimeout{5};

// The bus's own errors say the service could not be reached or started; any other is the service's
// answer about the notification.
bool unreachable(const sdbus::Error& error) {
    // For example, "org.freedesktop.DBus.Error.ServiceUnknown" counts as unreachable, while an
    // error name the service picks itself is handed back to the caller as a failure.
    return error.getName().starts_with("org.freedesktop.DBus.Error.");
}

using Buttons = std::vector<sdbus::Struct<std::string, std::string>>;

// Returns the action buttons of every category whose identifier matches, as (identifier, title)
// pairs in category order and then action order. No match gives an empty list.
Buttons buttons(const std::vector<NotificationCategory>& categories, const std::string& categoryIdentifier) {
    Buttons list;
    for (const NotificationCategory& category : categories) {
        if (category.identifier == categoryIdentifier) {
            for (const NotificationAction& action : category.actions) {
                list.emplace_back(action.identifier, action.title);
            }
        }
    }
    return list;
}

}  // namespace

ServiceNotificationCenter::ServiceNotificationCenter()
    : connection_([this](sdbus::IConnection& connection) { attach(connection); }, [this] { detach(); }) {}

ServiceNotificationCenter::~ServiceNotificationCenter() = default;

void ServiceNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    // The direct centre gets the delegate at once, since it may be showing notifications. The copy
    // this class reads is written on the queue thread, where present and answer use it.
    direct_->setDelegate(delegate);
    asio::post(connection_.queue(),
               [this, delegate = std::move(delegate)]() mutable { delegate_ = std::move(delegate); });
}

void ServiceNotificationCenter::requestAuthorization(
    AuthorizationOptions options, std::function<void(bool granted, std::optional<Error> error)> completion) {
    direct_->requestAuthorization(options, std::move(completion));
}

void ServiceNotificationCenter::getNotificationSettings(
    std::function<void(NotificationSettings)> completion) {
    direct_->getNotificationSettings(std::move(completion));
}

void ServiceNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    direct_->setNotificationCategories(categories);
    asio::post(connection_.queue(),
               [this, categories = std::move(categories)]() mutable { categories_ = std::move(categories); });
}

void ServiceNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
    const std::chrono::milliseconds delay = request.trigger.timeInterval;
    connection_.after(delay,
                      [this, request = std::move(request), completion = std::move(completion)]() mutable {
                          present(std::move(request), std::move(completion));
                      });
}

void ServiceNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    direct_->removeDeliveredNotifications(identifiers);
    asio::post(connection_.queue(), [this, identifiers = std::move(identifiers)] {
        for (const std::string& identifier : identifiers) {
            // An identifier missing from shown_ was never shown through the service, or was
            // answered already, so there is nothing to close. If connect fails, the identifier is
            // skipped too, after it has already been taken out of shown_.
            if (shown_.erase(identifier) == 0 || connection_.connect()) {
                continue;
            }
            service_->callMethodAsync("Close")
                .onInterface(std::string(protocol::serviceInterface))
                .withTimeout(closeTimeout)
                .withArguments(identifier)
                .uponReplyInvoke([](const sdbus::Error* error) {
                    if (error) {
                        notificationCenterLogger().error("Close failed: %s", describe(*error));
                    }
                });
        }
        connection_.dispatchIncoming();
    });
}

void ServiceNotificationCenter::present(NotificationRequest request, AddCompletion completion) {
    if (directOnly_) {
        // add already waited out the delay, so the direct centre must not wait it again.
        request.trigger.timeInterval = std::chrono::milliseconds(0);
        direct_->add(std::move(request), std::move(completion));
        return;
    }
    const auto delegate = delegate_.lock();
    if (!delegate) {
        show(request, request.content.sound.has_value(), std::move(completion));
        return;
    }
    delegate->willPresentNotification(
        *this, Notification{request},
        [this, request, completion = std::move(completion)](PresentationOptions options) {
            asio::post(connection_.queue(), [this, request, completion, options] {
                using enum PresentationOptions;
                // A notification that would appear in none of list, banner or alert is not shown,
                // yet the add still completes without an error.
                if (!contains(options, list) && !contains(options, banner) && !contains(options, alert)) {
                    completion(std::nullopt);
                    return;
                }
                show(request, request.content.sound && contains(options, sound), completion);
            });
        });
}

void ServiceNotificationCenter::show(const NotificationRequest& request, bool sound,
                                     AddCompletion completion) {
    if (const auto failure = connection_.connect()) {
        // The switch to the direct centre is permanent. The re-entered present takes the
        // directOnly_ branch and hands the request, with its trigger delay cleared, to the direct
        // centre.
        showDirectly(*failure);
        present(request, std::move(completion));
        return;
    }
    const MutableNotificationContent& content = request.content;
    service_->callMethodAsync("Show")
        .onInterface(std::string(protocol::serviceInterface))
        .withTimeout(showTimeout)
        .withArguments(request.identifier, content.title, content.body, sound, content.categoryIdentifier,
                       buttons(categories_, content.categoryIdentifier))
        .uponReplyInvoke([this, request, completion = std::move(completion)](const sdbus::Error* error) {
            shown(request, error, completion);
        });
    // sd-bus times a call out only while it is asked to process.
    auto timeout =
        std::make_shared<asio::steady_timer>(connection_.queue(), showTimeout + std::chrono::seconds(1));
    timeout->async_wait([this, timeout](const std::error_code& error) {
        if (!error) {
            connection_.dispatchIncoming();
        }
    });
    connection_.dispatchIncoming();
}

void ServiceNotificationCenter::shown(const NotificationRequest& request, const sdbus::Error* error,
                                      AddCompletion completion) {
    if (!error) {
        // Recording the identifier lets removeDeliveredNotifications ask the service to close it
        // later, and lets answer drop it.
        shown_.insert(request.identifier);
        completion(std::nullopt);
    } else if (unreachable(*error)) {
        showDirectly(describe(*error));
        present(request, std::move(completion));
    } else {
        completion(error->getMessage());
    }
}

void ServiceNotificationCenter::answer(const std::string& identifier, const std::string& actionIdentifier) {
    shown_.erase(identifier);
    const auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    NotificationRequest request;
    // The delegate gets a request that holds only the identifier, because title, body and category
    // are not known at this point.
    request.identifier = identifier;
    delegate->didReceiveNotificationResponse(
        *this, NotificationResponse{Notification{std::move(request)}, actionIdentifier}, [] {});
}

void ServiceNotificationCenter::showDirectly(const std::string& reason) {
    if (!directOnly_) {
        notificationCenterLogger().error("Showing notifications directly: %s", reason);
        directOnly_ = true;
    }
}

void ServiceNotificationCenter::attach(sdbus::IConnection& connection) {
    auto service =
        sdbus::createProxy(connection, std::string(protocol::busName), std::string(protocol::objectPath));
    auto answers = sdbus::createObject(connection, std::string(protocol::objectPath));
    answers->registerMethod("Answer")
        .onInterface(std::string(protocol::answerInterface))
        .implementedAs([this](const std::string& identifier, const std::string& actionIdentifier) {
            answer(identifier, actionIdentifier);
        });
    answers->finishRegistration();
    // The members are set only after every registration step has finished. If a step throws, the
    // members stay as they were and connect reports the failure.
    service_ = std::move(service);
    answers_ = std::move(answers);
}

void ServiceNotificationCenter::detach() {
    // The exported object goes before the proxy, and both go before the connection they were made
    // on, which WatchedBusConnection drops only after calling this.
    answers_.reset();
    service_.reset();
}

}  // namespace quillorchard
