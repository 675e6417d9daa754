/*
 * Posts notifications to a desktop notification server over D-Bus through sdbus proxies, and maps
 * the server's ActionInvoked and NotificationClosed signals back to the requests that caused them.
 * Public methods hand their work to the connection's queue or timer, while attach and detach build
 * and drop the proxies for each connection. present asks the delegate how to show a request, then
 * notify calls Notify and records the server's id under the request's identifier, both in
 * delivered_ and in the shared PostedNotificationRegistry with this process's id. Synchronous
 * calls can read signals ahead of their reply, so each bus call is followed by dispatchIncoming,
 * which may change delivered_. In the alsoThoseOfEndedProcesses mode, signals for ids of processes
 * that have ended are relayed from the registry.
 */
#include "platform/notifications/DBusNotificationCenter.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <sdbus-c++/sdbus-c++.h>
#include <asio/post.hpp>
#include <chrono>

#include "platform/notifications/BusErrorText.hpp"
#include "platform/notifications/DesktopNotificationProtocol.hpp"
#include "platform/notifications/NotificationAuthorization.hpp"
#include "platform/notifications/NotificationCenterLogger.hpp"
#include "platform/notifications/PostedNotificationRegistry.hpp"

namespace quillorchard {

namespace {

namespace protocol = DesktopNotificationProtocol;

// A server that does not answer must not hold the centre's queue for long.
constexpr std::chrono::seconds callTimeout{5};

// Written by hand rather than from sdbus::Variant values: those live in a process-wide object of the
// library that exit destroys while this thread may still be running.
void appendHints(sdbus::Message& call, bool suppressSound) {
    // Builds the a{sv} hints dictionary. desktop-entry is always present; suppress-sound is added
    // as true only when asked.
    call.openContainer("{sv}");
    call.openDictEntry("sv") << std::string("desktop-entry");
    call.openVariant("s") << std::string(protocol::desktopEntry);
    call.closeVariant().closeDictEntry();
    if (suppressSound) {
        call.openDictEntry("sv") << std::string("suppress-sound");
        call.openVariant("b") << true;
        call.closeVariant().closeDictEntry();
    }
    call.closeContainer();
}

// Scripts are told one text whether the bus or the server is missing; the log keeps the reason.
UserNotificationCenter::Error noServer(const std::string& reason) {
    notificationCenterLogger().error("No notification server: %s", reason);
    return "no notification server";
}

}  // namespace

// attach builds the proxies for a connection and detach drops them.
DBusNotificationCenter::DBusNotificationCenter(Answers answers)
    : answers_(answers),
      connection_([this](sdbus::IConnection& connection) { attach(connection); }, [this] { detach(); }) {}

DBusNotificationCenter::~DBusNotificationCenter() = default;

void DBusNotificationCenter::setUnansweredCloseHandler(
    std::function<void(const std::string& identifier)> handler) {
    // Assigned on the connection's queue rather than in the caller's thread, as are the delegate
    // and categories below.
    asio::post(connection_.queue(),
               [this, handler = std::move(handler)]() mutable { unansweredClose_ = std::move(handler); });
}

void DBusNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    asio::post(connection_.queue(), [this, delegate = std::move(delegate)]() mutable {
        delegate_ = std::move(delegate);
        // The bus is connected up front only in this mode, so signals for notifications of earlier
        // runs can be heard before anything is posted.
        if (answers_ == Answers::alsoThoseOfEndedProcesses) {
            if (const auto error = connection_.connect()) {
                notificationCenterLogger().error("Cannot listen for notification answers: %s", *error);
            }
        }
    });
}

void DBusNotificationCenter::requestAuthorization(
    AuthorizationOptions, std::function<void(bool granted, std::optional<Error> error)> completion) {
    asio::post(connection_.queue(), [this, completion = std::move(completion)] {
        authorizationRequested_ = true;
        NotificationAuthorization::rememberRequested();
        // The request's options are ignored. Authorization is granted exactly when a server
        // answers GetServerInformation.
        const std::optional<Error> error = missingServer();
        completion(!error, error);
    });
}

void DBusNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
    asio::post(connection_.queue(), [this, completion = std::move(completion)] {
        NotificationSettings settings;
        settings.unavailable = missingServer();
        // Before any request the status keeps its default. After one, it is denied while no server
        // answers and authorized otherwise.
        if (authorizationRequested_ || NotificationAuthorization::hasBeenRequested()) {
            settings.authorizationStatus =
                settings.unavailable ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
        }
        completion(settings);
    });
}

void DBusNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
    // The trigger's interval is how long the connection's timer waits before running present.
    const std::chrono::milliseconds delay = request.trigger.timeInterval;
    connection_.after(delay,
                      [this, request = std::move(request), completion = std::move(completion)]() mutable {
                          present(std::move(request), std::move(completion));
                      });
}

void DBusNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    asio::post(connection_.queue(),
               [this, categories = std::move(categories)]() mutable { categories_ = std::move(categories); });
}

void DBusNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    asio::post(connection_.queue(), [this, identifiers = std::move(identifiers)] {
        for (const std::string& identifier : identifiers) {
            // Identifiers this centre did not deliver are skipped without touching the bus.
            if (!delivered_.contains(identifier)) {
                continue;
            }
            Error error;
            // The error text is unused. With no server, the optional cannot equal the stored name,
            // so no close is sent and the entry is only forgotten.
            const std::optional<std::string> server = serverName(error);
            // Asking for the server dispatches what came in meanwhile; an answer may have ended it.
            const auto found = delivered_.find(identifier);
            if (found == delivered_.end()) {
                continue;
            }
            const std::uint32_t daemonId = found->second.daemonId;
            // Ids of a server that has gone may belong to other notifications of its successor.
            if (server == found->second.server) {
                try {
                    server_->callMethod("CloseNotification")
                        .onInterface(std::string(protocol::interfaceName))
                        .withTimeout(callTimeout)
                        .withArguments(daemonId);
                } catch (const sdbus::Error& failure) {
                    notificationCenterLogger().error("CloseNotification failed: %s", describe(failure));
                }
            }
            // Forgotten whether the close was sent, skipped or failed.
            forget(identifier);
        }
        // Handles the signals that the CloseNotification calls read off the bus.
        connection_.dispatchIncoming();
    });
}

// Subscribes to every signal of the notification interface on its object path, whatever the
// sender; handleSignal tells servers apart by sender. The floating slot ties the match to the
// connection rather than to a returned handle.
void DBusNotificationCenter::attach(sdbus::IConnection& connection) {
    auto server =
        sdbus::createProxy(connection, std::string(protocol::busName), std::string(protocol::objectPath));
    auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    connection.addMatch(
        "type='signal',interface='" + std::string(protocol::interfaceName) + "',path='" +
            std::string(protocol::objectPath) + "'",
        [this](sdbus::Message& message) { handleSignal(message); }, sdbus::floating_slot);
    server_ = std::move(server);
    bus_ = std::move(bus);
}

void DBusNotificationCenter::detach() {
    server_.reset();
    bus_.reset();
}

// ActionInvoked carries an id and an action key, and NotificationClosed carries an id and a close
// reason; both become an action identifier, which may be empty. Other members, and arguments that
// fail to unpack, are ignored.
void DBusNotificationCenter::handleSignal(sdbus::Message& message) {
    const std::string member = message.getMemberName();
    std::uint32_t daemonId = 0;
    std::optional<std::string> actionIdentifier;
    try {
        if (member == "ActionInvoked") {
            std::string key;
            message >> daemonId >> key;
            actionIdentifier = protocol::actionIdentifierForKey(key);
        } else if (member == "NotificationClosed") {
            std::uint32_t reason = 0;
            message >> daemonId >> reason;
            actionIdentifier = protocol::actionIdentifierForClose(reason);
        } else {
            return;
        }
    } catch (const sdbus::Error&) {
        return;
    }
    // An id matches only together with the server that delivered it, since ids of different
    // servers may collide.
    const std::string sender = message.getSender();
    for (const auto& [identifier, delivered] : delivered_) {
        if (delivered.daemonId == daemonId && delivered.server == sender) {
            answered(identifier, std::move(actionIdentifier));
            return;
        }
    }
    // Ids this centre did not post are looked up in the shared registry only in this mode.
    if (answers_ == Answers::alsoThoseOfEndedProcesses) {
        relayIfPosterEnded(sender, daemonId, std::move(actionIdentifier));
    }
}

void DBusNotificationCenter::relayIfPosterEnded(const std::string& server, std::uint32_t daemonId,
                                                std::optional<std::string> actionIdentifier) {
    for (const PostedNotification& posted : PostedNotificationRegistry::list()) {
        if (posted.server != server || posted.daemonId != daemonId) {
            continue;
        }
        // A running poster answers by itself; EPERM means it runs under another user.
        if (::kill(posted.process, 0) == 0 || errno == EPERM) {
            return;
        }
        // Removed whether or not the signal carried an action, so a plain close just clears the
        // record.
        PostedNotificationRegistry::remove(server, daemonId);
        const auto delegate = delegate_.lock();
        if (actionIdentifier && delegate) {
            // Only the identifier is known for such a notification, so the request carries nothing
            // else.
            NotificationRequest request;
            request.identifier = posted.identifier;
            delegate->didReceiveNotificationResponse(
                *this, NotificationResponse{Notification{std::move(request)}, std::move(*actionIdentifier)},
                [] {});
        }
        return;
    }
}

void DBusNotificationCenter::answered(std::string identifier, std::optional<std::string> actionIdentifier) {
    // Copied before forget erases the entry. at holds because handleSignal found the identifier
    // just before.
    const Notification notification{delivered_.at(identifier).request};
    // A server may follow an action with a close: the first of the two is the answer.
    forget(identifier);
    const auto delegate = delegate_.lock();
    if (actionIdentifier && delegate) {
        delegate->didReceiveNotificationResponse(*this, NotificationResponse{notification, *actionIdentifier},
                                                 [] {});
    } else if (!actionIdentifier && unansweredClose_) {
        unansweredClose_(identifier);
    }
}

std::optional<std::string> DBusNotificationCenter::serverName(Error& error) {
    // Each failure sets error to the fixed text and returns no name.
    if (auto failure = connection_.connect()) {
        error = noServer(*failure);
        return std::nullopt;
    }
    std::optional<std::string> name;
    try {
        std::string owner;
        // GetNameOwner gives the unique name that owns the well-known name, which is what signal
        // senders carry. The result can therefore be compared with message senders and with
        // Delivered::server.
        bus_->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(callTimeout)
            .withArguments(std::string(protocol::busName))
            .storeResultsTo(owner);
        name = std::move(owner);
    } catch (const sdbus::Error& failure) {
        error = noServer(describe(failure));
    }
    // Handles signals read during the call; answered may run here and change delivered_ before the
    // caller looks again.
    connection_.dispatchIncoming();
    return name;
}

// Probes with GetServerInformation and discards its four strings: any reply means a server is
// present.
std::optional<UserNotificationCenter::Error> DBusNotificationCenter::missingServer() {
    if (auto failure = connection_.connect()) {
        return noServer(*failure);
    }
    std::optional<Error> error;
    try {
        std::string name, vendor, version, specVersion;
        server_->callMethod("GetServerInformation")
            .onInterface(std::string(protocol::interfaceName))
            .withTimeout(callTimeout)
            .storeResultsTo(name, vendor, version, specVersion);
    } catch (const sdbus::Error& failure) {
        error = noServer(describe(failure));
    }
    connection_.dispatchIncoming();
    return error;
}

void DBusNotificationCenter::present(NotificationRequest request, AddCompletion completion) {
    const auto delegate = delegate_.lock();
    if (!delegate) {
        // Without a live delegate, the notification is shown as if sound and list were asked for.
        notify(request, PresentationOptions::sound | PresentationOptions::list, completion);
        return;
    }
    const Notification notification{request};
    delegate->willPresentNotification(
        *this, notification,
        [this, request = std::move(request),
         completion = std::move(completion)](PresentationOptions options) {
            // Whenever the delegate answers, notify runs on the connection's queue, with copies of
            // the request and completion.
            asio::post(connection_.queue(),
                       [this, request, completion, options] { notify(request, options, completion); });
        });
}

void DBusNotificationCenter::notify(const NotificationRequest& request, PresentationOptions options,
                                    const AddCompletion& completion) {
    using enum PresentationOptions;
    // With none of list, banner or alert there is nothing to show: the add completes without error
    // and nothing is sent.
    if (!contains(options, list) && !contains(options, banner) && !contains(options, alert)) {
        completion(std::nullopt);
        return;
    }
    Error error;
    const std::optional<std::string> server = serverName(error);
    if (!server) {
        completion(error);
        return;
    }
    const auto earlier = delivered_.find(request.identifier);
    // An earlier notification with this identifier is replaced only when the same server holds it.
    // Otherwise 0 asks the server for a new one.
    const std::uint32_t replacesId =
        earlier != delivered_.end() && earlier->second.server == *server ? earlier->second.daemonId : 0;

    std::uint32_t daemonId = 0;
    try {
        auto call = server_->createMethodCall(std::string(protocol::interfaceName), "Notify");
        // Arguments in Notify's order: app name, replaces id, empty icon, summary, body and
        // actions. The hints and a timeout of -1 follow, and -1 leaves expiry to the server.
        call << std::string(protocol::appName) << replacesId << std::string() << request.content.title
             << request.content.body << protocol::actions(categories_, request.content.categoryIdentifier);
        // Sound is suppressed when the content has none or the options leave it out.
        appendHints(call, !request.content.sound || !contains(options, sound));
        call << std::int32_t(-1);
        server_->callMethod(call, callTimeout) >> daemonId;
    } catch (const sdbus::Error& failure) {
        // Signals read during the failed call are handled before the error is reported.
        connection_.dispatchIncoming();
        completion("the notification server refused the notification: " + describe(failure));
        return;
    }
    // The call reads the bus, so the earlier entry is looked up again rather than through its iterator.
    forget(request.identifier);
    // Recorded with this process's id, so another process in the ended-process mode can relay
    // answers once this one has gone.
    delivered_[request.identifier] = Delivered{*server, daemonId, request};
    PostedNotificationRegistry::add({daemonId, *server, request.identifier, ::getpid()});
    completion(std::nullopt);
    // Dispatch comes after the entry is recorded, so an answer that arrived during Notify finds
    // it.
    connection_.dispatchIncoming();
}

// Drops the entry and its registry record. An unknown identifier changes nothing.
void DBusNotificationCenter::forget(const std::string& identifier) {
    const auto found = delivered_.find(identifier);
    if (found != delivered_.end()) {
        PostedNotificationRegistry::remove(found->second.server, found->second.daemonId);
        delivered_.erase(found);
    }
}

}  // namespace quillorchard
