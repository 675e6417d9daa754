#pragma once

#include <optional>
#include <string>

#include "platform/values/Json.hpp"

namespace quillorchard {

// Builders of the events that later outcomes become. Callable from any thread; each queues one event.
void reportXhr(std::optional<Json> payload, const std::string& id);
void reportPermission(const std::string& status);
void reportNotification(std::optional<bool> clicked, std::optional<std::string> error, const std::string& id);
void reportNotificationClosed(const std::string& id);
// A saved download names its file relative to the downloads folder.
void reportDownload(bool success, std::optional<std::string> error, const std::string& id,
                    const std::string& url, std::optional<std::string> filename);

}  // namespace quillorchard
