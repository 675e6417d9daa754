/*
 * Finds the app group container and builds on it. Folders inside the container are created on
 * demand, and bookmarks of chosen locations are written to and resolved from files under it. Each
 * lookup logs what it found through the shared logger.
 */
#include "shared/SharedUtilities.hpp"

#include "platform/files/AppGroupContainer.hpp"
#include "platform/files/Bookmark.hpp"
#include "platform/files/FileManager.hpp"
#include "platform/files/SecurityScopedResource.hpp"
#include "platform/logging/Logger.hpp"
#include "shared/SharedLogger.hpp"

namespace quillorchard {

std::optional<URL> getAppSandboxDirectory() {
    std::optional<URL> container = containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    sharedLogger().info("getAppSandboxDirectory: %s", container ? container->absoluteString() : "nil");
    return container;
}

// The URL is returned even when creating the folder fails, so callers find out only when they use
// it.
std::optional<URL> ensureFolderInAppSandboxDirectoryExists(std::string_view folder) {
    const std::optional<URL> container = getAppSandboxDirectory();
    if (!container) {
        return std::nullopt;
    }
    URL url = container->appendingPathComponent(folder);
    // An existing entry is accepted without checking that it is a directory.
    if (FileManager::fileExists(url)) {
        return url;
    }
    const Logger logger = sharedLogger();
    if (const Result<void> created = FileManager::createDirectory(url, true); !created) {
        logger.error("ensureFolderInAppSandboxDirectoryExists: error creating folder %s: %@",
                     url.absoluteString(), created.error());
    } else {
        logger.info("ensureFolderInAppSandboxDirectoryExists: created folder %s", url.absoluteString());
    }
    return url;
}

std::optional<URL> readBookmark(std::string_view path) {
    const std::optional<URL> container = getAppSandboxDirectory();
    const Logger logger = sharedLogger();
    if (!container) {
        logger.error("Error getting the bookmark: %@", "no app group container");
        return std::nullopt;
    }
    const Result<std::string> data = FileManager::contentsOfFile(container->appendingPathComponent(path));
    if (!data) {
        logger.error("Error getting the bookmark: %@", data.error());
        return std::nullopt;
    }
    const Result<Bookmark::Resolution> resolution = Bookmark::resolve(data.value());
    if (!resolution) {
        logger.error("Error getting the bookmark: %@", resolution.error());
        return std::nullopt;
    }
    // A stale bookmark is refused rather than refreshed, and it is logged at info level, not as an
    // error.
    if (resolution.value().isStale) {
        logger.info("The bookmark is stale.");
        return std::nullopt;
    }
    logger.info("Read bookmark for %s: %s", path, resolution.value().url.absoluteString());
    return resolution.value().url;
}

bool createBookmark(const URL& url, std::string_view path) {
    // Nothing is written unless access to the URL's security scope can be started.
    if (!startAccessingSecurityScopedResource(url)) {
        return false;
    }
    const Result<std::string> data = Bookmark::bookmarkData(url);
    // Without bookmark data the container is not looked up, so a failure of either step logs the
    // same single error.
    const std::optional<URL> container = data ? getAppSandboxDirectory() : std::nullopt;
    // data.value() is reached only when the container exists, and that happens only when data
    // succeeded.
    if (!container || !FileManager::writeFile(container->appendingPathComponent(path), data.value(), 0600)) {
        sharedLogger().error("Error creating the bookmark");
        return false;
    }
    return true;
}

}  // namespace quillorchard
