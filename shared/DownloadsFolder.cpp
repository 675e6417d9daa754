/*
 * Reads and stores the bookmark of the downloads folder at a fixed path inside the app group
 * container. One reader goes through the shared, logging bookmark reader. The other repeats those
 * steps itself so that it can return the reason for each failure.
 */
#include "shared/DownloadsFolder.hpp"

#include "platform/files/AppGroupContainer.hpp"
#include "platform/files/Bookmark.hpp"
#include "platform/files/FileManager.hpp"
#include "shared/SharedUtilities.hpp"

namespace quillorchard {

std::optional<URL> readDownloadsFolder() {
    return readBookmark(downloadsFolderBookmarkPath);
}

Result<URL> chosenDownloadsFolder() {
    const std::optional<URL> container =
        containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    if (!container) {
        return Result<URL>::failure("no container to read the choice from");
    }
    const URL bookmark = container->appendingPathComponent(downloadsFolderBookmarkPath);
    // A missing file is detected before reading, so the caller gets "none chosen" rather than a
    // read error.
    if (!FileManager::fileExists(bookmark)) {
        return Result<URL>::failure("none chosen");
    }
    const Result<std::string> data = FileManager::contentsOfFile(bookmark);
    if (!data) {
        return Result<URL>::failure(data.error());
    }
    Result<Bookmark::Resolution> resolution = Bookmark::resolve(data.value());
    if (!resolution) {
        return Result<URL>::failure(resolution.error());
    }
    // A stale resolution is refused rather than returned.
    if (resolution.value().isStale) {
        return Result<URL>::failure("the chosen folder was replaced");
    }
    return Result<URL>::success(std::move(resolution.value().url));
}

bool storeDownloadsFolder(const URL& folder) {
    ensureFolderInAppSandboxDirectoryExists("preferences");
    return createBookmark(folder, downloadsFolderBookmarkPath);
}

}  // namespace quillorchard
