#include "shared/SharedUtilities.hpp"

#include "platform/files/AppGroupContainer.hpp"
#include "platform/files/FileManager.hpp"
#include "shared/SharedLogger.hpp"

namespace quillorchard {

std::optional<URL> getAppSandboxDirectory() {
    std::optional<URL> container = containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    sharedLogger().info("getAppSandboxDirectory: %s", container ? container->absoluteString() : "nil");
    return container;
}

std::optional<URL> ensureFolderInAppSandboxDirectoryExists(std::string_view folder) {
    const std::optional<URL> container = getAppSandboxDirectory();
    if (!container) {
        return std::nullopt;
    }
    URL url = container->appendingPathComponent(folder);
    if (FileManager::fileExists(url)) {
        return url;
    }
    const Logger logger = sharedLogger();
    if (const auto error = FileManager::createDirectory(url, true)) {
        logger.error("ensureFolderInAppSandboxDirectoryExists: error creating folder %s: %@",
                     url.absoluteString(), *error);
    } else {
        logger.info("ensureFolderInAppSandboxDirectoryExists: created folder %s", url.absoluteString());
    }
    return url;
}

}  // namespace quillorchard
