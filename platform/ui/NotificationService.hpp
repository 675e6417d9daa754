#pragma once

#include <functional>
#include <string>

struct _GApplication;
struct _GDBusConnection;
struct _GError;

namespace quillorchard::ui {

// The app's notification service on the session bus: it shows the hosts' notifications through the
// app's notification centre, holds the application while any waits for its answer, and hands each
// answer back to the host that showed it.
namespace NotificationService {

// Called as the application registers on the bus, before it owns its name, and as it leaves.
bool exportOn(_GApplication* application, _GDBusConnection* connection, _GError** error);
void unexport();

// Hands the answer to the process that showed the notification through the service while it is
// still on the bus. `undelivered` runs when none did: at once for a notification the service did not
// show, on the main thread once the hand-over failed.
void handAnswerToPoster(const std::string& identifier, const std::string& actionIdentifier,
                        std::function<void()> undelivered);

}  // namespace NotificationService

}  // namespace quillorchard::ui
