/*
 * Keeps one JSON file per posted notification in a platform folder, so that the entries outlive
 * the process that wrote them. add writes a record whose file name comes from the server's daemon
 * id and bus name, and remove deletes that same file. list reads back every ".json" file it can
 * parse. When the folder is unavailable, all three do nothing or return nothing, and add and
 * remove also skip any server that is not a unique bus name.
 */
#include "platform/notifications/PostedNotificationRegistry.hpp"

#include <algorithm>
#include <optional>

#include "platform/files/FileManager.hpp"
#include "platform/files/PlatformFolder.hpp"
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

// For daemon id 7 on server ":1.42" the name is "7@:1.42.json". The same pair always gives the
// same name, so remove finds what add wrote, and a second add for that pair overwrites the first.
std::string fileName(const std::string& server, std::uint32_t daemonId) {
    return std::to_string(daemonId) + "@" + server + std::string(suffix);
}

std::optional<PostedNotification> parse(const std::string& text) {
    // The null callback and false ask for no exception. Malformed text then yields a discarded
    // value, which is not an object, so the check below returns nullopt.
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
    // Best effort: an entry that is missing only keeps its notification from being closed later.
    static_cast<void>(FileManager::writeFile(
        url->appendingPathComponent(fileName(notification.server, notification.daemonId)), printed(entry),
        0600));
}

void remove(const std::string& server, std::uint32_t daemonId) {
    const std::optional<URL> url = folder();
    if (url && isUniqueBusName(server)) {
        static_cast<void>(FileManager::removeItem(url->appendingPathComponent(fileName(server, daemonId))));
    }
}

std::vector<PostedNotification> list() {
    std::vector<PostedNotification> entries;
    const std::optional<URL> url = folder();
    if (!url) {
        return entries;
    }
    const Result<std::vector<std::string>> names = FileManager::contentsOfDirectory(*url);
    if (!names) {
        return entries;
    }
    // Entries come in the order of the directory listing. Files without the suffix, unreadable
    // files, and records that lack a field or hold the wrong type are skipped, and the rest of the
    // list is still returned.
    for (const std::string& name : names.value()) {
        if (!name.ends_with(suffix)) {
            continue;
        }
        const Result<std::string> contents = FileManager::contentsOfFile(url->appendingPathComponent(name));
        if (contents) {
            if (auto entry = parse(contents.value())) {
                entries.push_back(std::move(*entry));
            }
        }
    }
    return entries;
}

}  // namespace quillorchard::PostedNotificationRegistry
