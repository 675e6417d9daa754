#include "platform/notifications/ServiceNotificationCenter.hpp"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/notifications/NotificationServiceProtocol.hpp"

namespace quillorchard {

namespace {

namespace protocol = NotificationServiceProtocol;

// Long enough for the bus to start the app.
constexpr std::chrono::seconds showTimeout{25};
constexpr std::chrono::seconds closeTimeout{5};

Logger centerLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/UserNotificationCenter");
}

std::string describe(const sdbus::Error& error) {
    return error.getMessage().empty() ? error.getName() : error.getMessage();
}

// The bus's own errors say the service could not be reached or started; any other is the service's
// answer about the notification.
bool unreachable(const sdbus::Error& error) {
    return error.getName().starts_with("org.freedesktop.DBus.Error.");
}

using Buttons = std::vector<sdbus::Struct<std::string, std::string>>;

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

ServiceNotificationCenter::ServiceNotificationCenter() : thread_([this] { context_.run(); }) {}

ServiceNotificationCenter::~ServiceNotificationCenter() {
    keepRunning_.reset();
    context_.stop();
    thread_.join();
}

void ServiceNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    direct_->setDelegate(delegate);
    asio::post(context_,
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
    asio::post(context_,
               [this, categories = std::move(categories)]() mutable { categories_ = std::move(categories); });
}

void ServiceNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
    asio::post(context_, [this, request = std::move(request), completion = std::move(completion)]() mutable {
        auto trigger = std::make_shared<asio::steady_timer>(context_, request.trigger.timeInterval);
        trigger->async_wait([this, trigger, request = std::move(request),
                             completion = std::move(completion)](const std::error_code& error) mutable {
            if (!error) {
                present(std::move(request), std::move(completion));
            }
        });
    });
}

void ServiceNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    direct_->removeDeliveredNotifications(identifiers);
    asio::post(context_, [this, identifiers = std::move(identifiers)] {
        for (const std::string& identifier : identifiers) {
            if (shown_.erase(identifier) == 0 || connect()) {
                continue;
            }
            service_->callMethodAsync("Close")
                .onInterface(std::string(protocol::serviceInterface))
                .withTimeout(closeTimeout)
                .withArguments(identifier)
                .uponReplyInvoke([](const sdbus::Error* error) {
                    if (error) {
                        centerLogger().error("Close failed: %s", describe(*error));
                    }
                });
        }
        dispatchIncoming();
    });
}

void ServiceNotificationCenter::present(NotificationRequest request, AddCompletion completion) {
    if (directOnly_) {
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
            asio::post(context_, [this, request, completion, options] {
                using enum PresentationOptions;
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
    if (const auto failure = connect()) {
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
    auto timeout = std::make_shared<asio::steady_timer>(context_, showTimeout + std::chrono::seconds(1));
    timeout->async_wait([this, timeout](const std::error_code& error) {
        if (!error) {
            dispatchIncoming();
        }
    });
    dispatchIncoming();
}

void ServiceNotificationCenter::shown(const NotificationRequest& request, const sdbus::Error* error,
                                      AddCompletion completion) {
    if (!error) {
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
    request.identifier = identifier;
    delegate->didReceiveNotificationResponse(
        *this, NotificationResponse{Notification{std::move(request)}, actionIdentifier}, [] {});
}

void ServiceNotificationCenter::showDirectly(const std::string& reason) {
    if (!directOnly_) {
        centerLogger().error("Showing notifications directly: %s", reason);
        directOnly_ = true;
    }
}

std::optional<std::string> ServiceNotificationCenter::connect() {
    if (connection_) {
        return std::nullopt;
    }
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto service = sdbus::createProxy(*connection, std::string(protocol::busName),
                                          std::string(protocol::objectPath));
        auto answers = sdbus::createObject(*connection, std::string(protocol::objectPath));
        answers->registerMethod("Answer")
            .onInterface(std::string(protocol::answerInterface))
            .implementedAs([this](const std::string& identifier, const std::string& actionIdentifier) {
                answer(identifier, actionIdentifier);
            });
        answers->finishRegistration();
        // The connection keeps its socket; the watcher gets a descriptor of its own.
        const int descriptor = ::dup(connection->getEventLoopPollData().fd);
        if (descriptor < 0) {
            return std::string("could not watch the session bus");
        }
        socket_.emplace(context_, descriptor);
        connection_ = std::move(connection);
        service_ = std::move(service);
        answers_ = std::move(answers);
    } catch (const sdbus::Error& error) {
        return "no session bus: " + describe(error);
    }
    watchSocket();
    return std::nullopt;
}

void ServiceNotificationCenter::disconnect() {
    socket_.reset();
    answers_.reset();
    service_.reset();
    connection_.reset();
}

void ServiceNotificationCenter::watchSocket() {
    socket_->async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
        if (error) {
            return;
        }
        dispatchIncoming();
        if (socket_) {
            watchSocket();
        }
    });
}

void ServiceNotificationCenter::dispatchIncoming() {
    if (!connection_) {
        return;
    }
    try {
        while (connection_->processPendingRequest()) {
        }
    } catch (const sdbus::Error& error) {
        centerLogger().error("Lost the session bus: %s", describe(error));
        disconnect();
    }
}

}  // namespace quillorchard
