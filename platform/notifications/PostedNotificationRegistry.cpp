#include "platform/notifications/PostedNotificationRegistry.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "platform/files/PlatformFolder.hpp"
#include "platform/files/RecordFiles.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard::PostedNotificationRegistry {

namespace {

constexpr std::string_view suffix = ".json";

std::optional<URL> folder() {
    return platformFolder("posted-notifications");
}

// Unique bus names are ":" followed by digits and dots; anything else would not be a safe file name.
bool isUniqueBusName(const std::string& name) {
    return name.size() > 1 && name.front() == ':' && std::all_of(name.begin() + 1, name.end(), [](char c) {
               return (c >= '0' && c <= '9') || c == '.';
           });
}

std::string fileName(const std::string& server, std::uint32_t daemonId) {
    return std::to_string(daemonId) + "@" + server + std::string(suffix);
}

std::optional<PostedNotification> parse(const std::string& text) {
    const Json entry = Json::parse(text, nullptr, false);
    if (!entry.is_object() || !entry.contains("daemonId") || !entry["daemonId"].is_number_unsigned() ||
        !entry.contains("server") || !entry["server"].is_string() || !entry.contains("identifier") ||
        !entry["identifier"].is_string() || !entry.contains("process") ||
        !entry["process"].is_number_integer()) {
        return std::nullopt;
    }
    return PostedNotification{entry["daemonId"].get<std::uint32_t>(), entry["server"].get<std::string>(),
                              entry["identifier"].get<std::string>(), entry["process"].get<pid_t>()};
}

}  // namespace

void add(const PostedNotification& notification) {
    const std::optional<URL> url = folder();
    if (!url || !isUniqueBusName(notification.server)) {
        return;
    }
    const Json entry = {{"daemonId", notification.daemonId},
                        {"server", notification.server},
                        {"identifier", notification.identifier},
                        {"process", notification.process}};
    RecordFiles::writeAtomically(
        url->appendingPathComponent(fileName(notification.server, notification.daemonId)), printed(entry));
}

void remove(const std::string& server, std::uint32_t daemonId) {
    const std::optional<URL> url = folder();
    if (url && isUniqueBusName(server)) {
        RecordFiles::removeItem(url->appendingPathComponent(fileName(server, daemonId)));
    }
}

std::vector<PostedNotification> list() {
    std::vector<PostedNotification> entries;
    const std::optional<URL> url = folder();
    if (!url) {
        return entries;
    }
    const auto names = RecordFiles::contentsOfDirectory(*url);
    if (!std::holds_alternative<std::vector<std::string>>(names)) {
        return entries;
    }
    for (const std::string& name : std::get<std::vector<std::string>>(names)) {
        if (!name.ends_with(suffix)) {
            continue;
        }
        const auto contents = RecordFiles::contentsOfFile(url->appendingPathComponent(name));
        if (const auto* text = std::get_if<std::string>(&contents)) {
            if (auto entry = parse(*text)) {
                entries.push_back(std::move(*entry));
            }
        }
    }
    return entries;
}

}  // namespace quillorchard::PostedNotificationRegistry
