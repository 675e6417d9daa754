#include "platform/notifications/NotificationAuthorization.hpp"

#include "platform/files/FileManager.hpp"
#include "platform/files/PlatformFolder.hpp"

namespace quillorchard::NotificationAuthorization {

namespace {

constexpr std::string_view markerName = "authorization-requested";

std::optional<URL> marker() {
    const std::optional<URL> folder = platformFolder("notifications");
    return folder ? std::optional(folder->appendingPathComponent(markerName)) : std::nullopt;
}

}  // namespace

bool hasBeenRequested() {
    const std::optional<URL> url = marker();
    return url && FileManager::fileExists(*url);
}

void rememberRequested() {
    if (const std::optional<URL> url = marker()) {
        // Best effort: a marker that could not be written only means being asked again.
        static_cast<void>(FileManager::writeFile(*url, "", 0600));
    }
}

}  // namespace quillorchard::NotificationAuthorization
