/*
 * Builds the event dictionaries for later outcomes of XHR, permission, notification and download
 * requests. Each is handed to sendMessageToExtension, which appends it on the main queue.
 */
#include "extension/EventBuilders.hpp"

#include "extension/EventQueue.hpp"

namespace quillorchard {

namespace {

// An absent value becomes JSON null, so the key is still present in the event rather than left
// out.
template <typename T>
Json valueOrNull(std::optional<T> value) {
    return value ? Json(std::move(*value)) : Json(nullptr);
}

}  // namespace

void reportXhr(std::optional<Json> payload, const std::string& id) {
    sendMessageToExtension({{"eventName", "xhr"}, {"id", id}, {"data", valueOrNull(std::move(payload))}});
}

void reportPermission(const std::string& status) {
    sendMessageToExtension({{"eventName", "permission"}, {"permission", status}});
}

void reportNotification(std::optional<bool> clicked, std::optional<std::string> error,
                        const std::string& id) {
    sendMessageToExtension({{"eventName", "notification"},
                            {"id", id},
                            {"action", "closed"},
                            {"clicked", valueOrNull(clicked)},
                            {"error", valueOrNull(std::move(error))}});
}

void reportNotificationClosed(const std::string& id) {
    sendMessageToExtension({{"eventName", "notification"}, {"id", id}, {"action", "closed"}});
}

void reportDownload(bool success, std::optional<std::string> error, const std::string& id,
                    const std::string& url, std::optional<std::string> filename) {
    Json event = {{"eventName", "download"}, {"id", id}, {"url", url}};
    // A failure carries error text, "unknown load error" when none is given, and never a filename.
    // A success carries the filename only when one is known.
    if (!success) {
        event["error"] = error.value_or("unknown load error");
    } else if (filename) {
        event["filename"] = std::move(*filename);
    }
    sendMessageToExtension(std::move(event));
}

}  // namespace quillorchard
