#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The record's file name. Ids that could leave the folder or hide the file are percent-encoded; an id
// too long for a file name is named by its start and its SHA-256 digest, and its record holds the id.
std::string notificationRecordFileName(const std::string& id);
// Whether the name is that of a long id, which only its record tells.
bool namesLongNotificationId(std::string_view name);
// The id whose record the file holds; none for a name that no record is written under and for the name
// of a long id.
std::optional<std::string> notificationIdOfFileName(std::string_view name);
// The fields of a record file's text; none unless it holds one JSON object of bounded size and depth.
std::optional<Json> parseNotificationRecord(std::string text);

}  // namespace quillorchard
