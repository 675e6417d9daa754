#pragma once

#include <functional>
#include <string>

#include "extension/NotificationDelegate.hpp"

namespace quillorchard {

// The notification operations of the native messages: permission, showing and clearing. All act on the
// process's one NotificationDelegate and return at once; results come through the callbacks.
class WebExtNotification {
  public:
    // The callback receives a status text now and again at every later show.
    static void handleAuthorization(std::function<void(const std::string& status)> callback);
    static void show(const std::string& id, const Json& details, NotificationCallback completion);
    static void clear(const std::string& id, std::function<void()> completion);
};

// "notDetermined", "denied", "authorized", "provisional", or "unknown".
std::string authorizationStatusText(AuthorizationStatus status);

}  // namespace quillorchard
