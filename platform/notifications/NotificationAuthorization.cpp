#include "platform/notifications/NotificationAuthorization.hpp"

#include "platform/files/FileManager.hpp"
#include "platform/files/PlatformFolder.hpp"
#include "platform/files/RecordFiles.hpp"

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
        RecordFiles::writeAtomically(*url, "");
    }
}

}  // namespace quillorchard::NotificationAuthorization
