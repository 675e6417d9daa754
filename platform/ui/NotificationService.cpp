/*
 * Exports the notification service on the application's bus connection and relays answers back to
 * the hosts that posted notifications. Show and Close calls reach methodCall on the main thread.
 * show records the caller's unique bus name per id and holds the application for each newly
 * recorded id; forget and forgetShown release that hold. handAnswerToPoster runs on the centre's
 * thread. It moves an entry out of the record, passes its hold to handedOver, and calls Answer on
 * the poster; the call's completion releases the hold on the main thread. All state is one static
 * Service whose shared fields are guarded by its mutex.
 */
#include "platform/ui/NotificationService.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/notifications/NotificationServiceProtocol.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"

namespace quillorchard::ui::NotificationService {

namespace {

namespace protocol = NotificationServiceProtocol;

// A host that takes longer than this to take an answer is treated as gone; the record keeps it.
constexpr int answerTimeoutMilliseconds = 5000;

Logger serviceLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/NotificationService");
}

// What handedOver needs once the Answer call ends: the id for the log and what to run if the host
// did not take it.
struct HandOver {
    std::string identifier;
    std::function<void()> undelivered;
};

struct Service {
    // Guarded by the mutex: the centre's thread hands answers over while the main thread shows.
    std::mutex mutex;
    GDBusConnection* connection = nullptr;
    // Per notification id, the unique bus name of the host that showed it; each entry holds the
    // application once.
    std::map<std::string, std::string> posters;
    // Answers on their way to their host, by the number their reply comes back with.
    std::map<std::uintptr_t, HandOver> handOvers;
    // Starts at 1 and only grows, so each pending call gets its own number, which travels as the
    // callback's gpointer.
    std::uintptr_t nextHandOver = 1;
    // Work the centre's thread leaves for the main thread.
    std::deque<std::function<void()>> mainThreadWork;

    // Main thread only.
    GApplication* application = nullptr;
    // Id from g_dbus_connection_register_object; 0 means the object is not registered, which
    // exportOn treats as failure.
    guint registration = 0;
    GDBusNodeInfo* introspection = nullptr;
    // Every category declared by any Show call, by identifier; a repeated identifier takes the
    // newer buttons.
    std::map<std::string, NotificationCategory> categories;
};

Service& service() {
    static Service instance;
    return instance;
}

// What crosses threads goes through the service's own lock rather than only through GLib's hand-over,
// so that it stays visible to ThreadSanitizer, which does not see GLib's synchronisation.
void onMainThread(std::function<void()> work) {
    {
        std::lock_guard lock(service().mutex);
        service().mainThreadWork.push_back(std::move(work));
    }
    // Each run drains the whole queue, so a later run may find it empty and just stop. Work runs
    // outside the lock because forget and the like take the same non-recursive mutex.
    g_main_context_invoke(
        nullptr,
        [](gpointer) {
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard lock(service().mutex);
                    if (service().mainThreadWork.empty()) {
                        return G_SOURCE_REMOVE;
                    }
                    next = std::move(service().mainThreadWork.front());
                    service().mainThreadWork.pop_front();
                }
                next();
            }
        },
        nullptr);
}

void release() {
    if (service().application != nullptr) {
        g_application_release(service().application);
    }
}

// Drops the poster of the id unless another host showed it again meanwhile.
void forget(const std::string& identifier, const std::string& poster) {
    // The hold is released outside the lock, once per removed entry, matching the single hold
    // remember took.
    bool forgotten = false;
    {
        std::lock_guard lock(service().mutex);
        const auto found = service().posters.find(identifier);
        if (found != service().posters.end() && found->second == poster) {
            service().posters.erase(found);
            forgotten = true;
        }
    }
    if (forgotten) {
        release();
    }
}

// Drops the id whoever showed it.
void forgetShown(const std::string& identifier) {
    bool forgotten = false;
    {
        std::lock_guard lock(service().mutex);
        forgotten = service().posters.erase(identifier) > 0;
    }
    if (forgotten) {
        release();
    }
}

void remember(const std::string& identifier, const std::string& poster) {
    bool added = false;
    {
        std::lock_guard lock(service().mutex);
        // True only for a new id, so a repeated Show of one id, from any host, updates the poster
        // without a second hold.
        added = service().posters.insert_or_assign(identifier, poster).second;
    }
    if (added) {
        g_application_hold(service().application);
    }
}

std::vector<NotificationCategory> categoriesWith(NotificationCategory category) {
    auto& categories = service().categories;
    categories.insert_or_assign(category.identifier, std::move(category));
    std::vector<NotificationCategory> all;
    for (const auto& [identifier, each] : categories) {
        all.push_back(each);
    }
    return all;
}

void show(GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* identifier = nullptr;
    const gchar* title = nullptr;
    const gchar* body = nullptr;
    gboolean sound = FALSE;
    const gchar* categoryIdentifier = nullptr;
    GVariantIter* buttons = nullptr;
    // The & formats borrow strings from parameters, which the invocation keeps alive during this
    // call; buttons is a new iterator, freed below.
    g_variant_get(parameters, "(&s&s&sb&sa(ss))", &identifier, &title, &body, &sound, &categoryIdentifier,
                  &buttons);
    // Each (action, label) pair becomes one action of a category named by the call.
    NotificationCategory category{categoryIdentifier, {}, {}};
    const gchar* action = nullptr;
    const gchar* label = nullptr;
    while (g_variant_iter_next(buttons, "(&s&s)", &action, &label)) {
        category.actions.push_back({action, label, NotificationActionOptions::none});
    }
    g_variant_iter_free(buttons);

    const std::string id = identifier;
    // The caller's unique bus name, such as ":1.42", is where the answer is later sent.
    const std::string poster = g_dbus_method_invocation_get_sender(invocation);
    const auto center = UserNotificationCenter::current();
    // Passes every category declared so far, not just this one, so earlier Show calls keep their
    // buttons.
    center->setNotificationCategories(categoriesWith(std::move(category)));
    // Recorded before the add, so that an answer to the shown notification finds its poster.
    remember(id, poster);
    MutableNotificationContent content{title, body, std::nullopt, categoryIdentifier};
    if (sound) {
        content.sound = NotificationSound::defaultSound();
    }
    // Success returns an empty reply. Failure returns the refused error with the centre's message
    // and drops the entry on the main thread. It uses forget, so a newer Show of the id from
    // another host keeps its entry.
    center->add({id, std::move(content), {}}, [invocation, id, poster](std::optional<std::string> error) {
        if (!error) {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, std::string(protocol::refusedError).c_str(),
                                                   error->c_str());
        onMainThread([id, poster] { forget(id, poster); });
    });
}

void close(GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* identifier = nullptr;
    g_variant_get(parameters, "(&s)", &identifier);
    // Removed whatever showed it; forgetShown releases a hold only when an entry existed.
    UserNotificationCenter::current()->removeDeliveredNotifications({identifier});
    forgetShown(identifier);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    // Anything but Show is taken as Close. GDBus checks calls against the two declared methods and
    // their argument types before dispatching them here.
    if (g_strcmp0(method, "Show") == 0) {
        show(parameters, invocation);
    } else {
        close(parameters, invocation);
    }
}

// Method calls only; the interface has no properties.
const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};

// Argument types here must match the formats show and close pass to g_variant_get.
std::string introspectionXml() {
    return "<node><interface name='" + std::string(protocol::serviceInterface) +
           "'>"
           "<method name='Show'><arg type='s' name='id'/><arg type='s' name='title'/>"
           "<arg type='s' name='body'/><arg type='b' name='sound'/><arg type='s' name='category'/>"
           "<arg type='a(ss)' name='buttons'/></method>"
           "<method name='Close'><arg type='s' name='id'/></method>"
           "</interface></node>";
}

void handedOver(GObject* connection, GAsyncResult* result, gpointer number) {
    // An entry for the number is always present: handAnswerToPoster adds it before starting the
    // call, and only this callback removes it.
    HandOver handOver;
    {
        std::lock_guard lock(service().mutex);
        const auto found = service().handOvers.find(reinterpret_cast<std::uintptr_t>(number));
        handOver = std::move(found->second);
        service().handOvers.erase(found);
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
    } else {
        serviceLogger().info("The host that showed notification %s is gone: %s", handOver.identifier,
                             std::string(error->message));
        g_error_free(error);
        // Runs on the main thread, after the entry is gone and the lock is released.
        handOver.undelivered();
    }
    // Drops the connection reference taken for the call and the hold the poster's entry carried,
    // which handAnswerToPoster moved here.
    g_object_unref(connection);
    release();
}

}  // namespace

bool exportOn(GApplication* application, GDBusConnection* connection, GError** error) {
    Service& state = service();
    state.application = application;
    // The introspection data is parsed once and kept across registrations; a parse failure leaves
    // error set and fails the registration.
    if (state.introspection == nullptr) {
        state.introspection = g_dbus_node_info_new_for_xml(introspectionXml().c_str(), error);
        if (state.introspection == nullptr) {
            return false;
        }
    }
    // interfaces[0] is the service interface, the only one in the XML.
    state.registration = g_dbus_connection_register_object(
        connection, std::string(protocol::objectPath).c_str(), state.introspection->interfaces[0], &vtable,
        nullptr, nullptr, error);
    if (state.registration == 0) {
        return false;
    }
    // A notification that expires or that a program closes gets no answer; it must not keep the
    // service running.
    UserNotificationCenter::current()->setUnansweredCloseHandler(
        [](const std::string& identifier) { onMainThread([identifier] { forgetShown(identifier); }); });
    // The connection is published last and under the lock, so hand-overs start only once the
    // object is registered.
    std::lock_guard lock(state.mutex);
    state.connection = G_DBUS_CONNECTION(g_object_ref(connection));
    return true;
}

void unexport() {
    Service& state = service();
    GDBusConnection* connection = nullptr;
    {
        std::lock_guard lock(state.mutex);
        // Taking the connection out under the lock stops new hand-overs; a second unexport, or one
        // after a failed export, finds null and does nothing.
        std::swap(connection, state.connection);
    }
    if (connection == nullptr) {
        return;
    }
    g_dbus_connection_unregister_object(connection, state.registration);
    state.registration = 0;
    g_object_unref(connection);
}

void handAnswerToPoster(const std::string& identifier, const std::string& actionIdentifier,
                        std::function<void()> undelivered) {
    std::optional<std::string> poster;
    GDBusConnection* connection = nullptr;
    std::uintptr_t number = 0;
    {
        std::lock_guard lock(service().mutex);
        const auto found = service().posters.find(identifier);
        if (found != service().posters.end() && service().connection != nullptr) {
            // Moving the entry out means each answer is handed over at most once.
            poster = std::move(found->second);
            service().posters.erase(found);
            // A reference kept for the pending call and dropped in handedOver, so unexport cannot
            // free the connection under it.
            connection = G_DBUS_CONNECTION(g_object_ref(service().connection));
            // The first hand-over is numbered 1, the next 2, and so on; handedOver finds its
            // HandOver by this number.
            number = service().nextHandOver++;
            service().handOvers.emplace(number, HandOver{identifier, std::move(undelivered)});
        }
    }
    // No record or no connection: undelivered runs at once on the calling thread. Otherwise the
    // call skips auto-start, and no reply within 5000 ms fails it.
    if (!poster) {
        undelivered();
        return;
    }
    // A call rather than a signal: a host that ends meanwhile fails the call, and the record keeps the
    // answer. The reply comes on the main thread, as this thread has no main context of its own.
    g_dbus_connection_call(connection, poster->c_str(), std::string(protocol::objectPath).c_str(),
                           std::string(protocol::answerInterface).c_str(), "Answer",
                           g_variant_new("(ss)", identifier.c_str(), actionIdentifier.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, answerTimeoutMilliseconds, nullptr, handedOver,
                           reinterpret_cast<gpointer>(number));
}

}  // namespace quillorchard::ui::NotificationService
