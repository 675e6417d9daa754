/*
 * Resolves the shared container and appends ".platform" and the name. It creates the folder, with
 * any missing parents, only when nothing is at that path yet. Any failure gives none instead of a
 * path.
 */
#include "platform/files/PlatformFolder.hpp"

#include "platform/files/AppGroupContainer.hpp"
#include "platform/files/FileManager.hpp"

namespace quillorchard {

std::optional<URL> platformFolder(std::string_view name) {
    const std::optional<URL> container =
        containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    if (!container) {
        return std::nullopt;
    }
    URL folder = container->appendingPathComponent(".platform").appendingPathComponent(name);
    if (!FileManager::fileExists(folder) && !FileManager::createDirectory(folder, true)) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace quillorchard
