#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/Json.hpp"
#include "shared/NotificationRecordFormat.hpp"

namespace quillorchard {

// The answers to notifications that the app leaves for the host: one JSON file per notification id
// in the container's "notifications" folder.

// The app's side: records the user's answer, replacing an earlier one for the same id.
void addNotification(const std::string& id, const std::string& actionIdentifier);
// The host's side: the ids of the waiting records, in the folder's order.
std::vector<std::string> listNotifications();
// The host's side: the record's fields, its file deleted; none when it cannot be read.
std::optional<Json> readAndRemoveNotification(const std::string& id);

}  // namespace quillorchard
