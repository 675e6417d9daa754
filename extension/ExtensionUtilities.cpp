/*
 * Saves the file behind a URL into the downloads folder. It checks that the requested name stays
 * inside the folder, creates any missing sub-folder and picks a free name by numbering. A data:
 * URL is then decoded and written here; any other URL goes to the shared URL session and ends in
 * saveFile, whose completion reports the event. Each path through loadFileAsync reports once
 * through reportDownload: network downloads do so when the session calls saveFile.
 */
#include "extension/ExtensionUtilities.hpp"

#include <filesystem>

#include "extension/DataURLPayload.hpp"
#include "extension/EventBuilders.hpp"
#include "extension/NumberedFileName.hpp"
#include "platform/bundle/Bundle.hpp"
#include "platform/files/FileManager.hpp"
#include "platform/files/PendingFile.hpp"
#include "platform/url/URLSession.hpp"
#include "shared/DownloadsFolder.hpp"

namespace quillorchard {

namespace {

Logger extensionUtilitiesLogger() {
    return Logger(std::string(mainBundleIdentifier()), "Quillorchard_Extension/ExtensionUtilities");
}

// A name relative to the downloads folder that stays inside it, as far as its text tells.
bool isRelativeFileName(const std::string& filename) {
    const std::filesystem::path path(filename);
    if (filename.empty() || filename.find('\0') != std::string::npos || path.is_absolute()) {
        return false;
    }
    // Any ".." component is refused, even one that normalising would keep inside, such as
    // "a/../b".
    for (const auto& component : path) {
        if (component == "..") {
            return false;
        }
    }
    // The last component after normalising must name something. "a/." becomes "a/", whose filename
    // is empty, and "." stays ".", so both are refused.
    const std::string name = path.lexically_normal().filename().string();
    return !name.empty() && name != ".";
}

// Whether the folder, with its symbolic links resolved, is the downloads folder or lies inside it.
bool liesInside(const URL& folder, const URL& downloadsFolder) {
    // Links are resolved in both paths before comparing, so a sub-folder that links outside is
    // caught. The folder itself gives ".", which passes; an empty relative path or one starting
    // with ".." lies outside.
    const std::filesystem::path relative =
        FileManager::resolvingSymlinksInPath(folder).filePath().lexically_relative(
            FileManager::resolvingSymlinksInPath(downloadsFolder).filePath());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void downloadFile(const URL& url, const std::optional<std::string>& filename, const std::string& id,
                  const std::string& urlText) {
    const Logger logger = extensionUtilitiesLogger();
    const std::optional<URL> folder = readDownloadsFolder();
    loadFileAsync(folder, logger, filename, url, id, urlText);
}

void loadFileAsync(const std::optional<URL>& folder, const std::optional<Logger>& logger,
                   std::optional<std::string> filename, const URL& url, const std::string& id,
                   const std::string& urlText) {
    const auto fail = [&](const std::string& message) {
        if (logger) {
            logger->error("%s", message);
        }
        reportDownload(false, message, id, urlText, std::nullopt);
    };
    if (!folder) {
        fail("loadFileAsync: unable to find App's Downloads folder");
        return;
    }
    const std::string name = filename.value_or(url.lastPathComponent());
    if (logger) {
        logger->info("loadFileAsync: downloading file from URL: %s", url.absoluteString());
    }
    if (!isRelativeFileName(name)) {
        fail("loadFileAsync: invalid file name");
        return;
    }
    // Normalising before appending turns "sub/./x.txt" into "sub/x.txt".
    const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    const URL target = folder->appendingPathComponent(relative.string());
    const URL parent = URL::fileURL(target.filePath().parent_path());
    // The parent is checked because the target need not exist yet.
    if (!liesInside(parent, *folder)) {
        fail("loadFileAsync: invalid file name");
        return;
    }
    if (!FileManager::fileExists(parent)) {
        // A missing parent is created before numbering, and a failure is reported with the file
        // manager's error text.
        if (const Result<void> created = FileManager::createDirectory(parent, true); !created) {
            fail("loadFileAsync: error creating folder: " + created.error());
            return;
        }
    }
    URL final = target;
    // The numbered stand-ins go straight into the downloads folder, also for a name in a sub-folder.
    for (unsigned long n = 1; FileManager::fileExists(final); ++n) {
        final = folder->appendingPathComponent(numberedFileName(relative.filename().string(), n));
    }

    // Where the file went, for the script to learn a numbered name.
    const std::string savedName = final.filePath().lexically_relative(folder->filePath()).string();

    // The completion captures copies of the id, URL text and saved name, because it runs after
    // this call has returned.
    if (url.scheme() != "data") {
        startDownloadTask(url, final, [id, urlText, savedName](std::optional<std::string> error) {
            reportDownload(!error, std::move(error), id, urlText, savedName);
        });
        return;
    }
    // Decodes from the URL's absolute text. A missing comma or bad Base64 gives none, and that is
    // reported as an invalid data URL.
    const std::optional<std::string> bytes = dataURLPayload(url.absoluteString());
    if (!bytes) {
        fail("loadFileAsync: invalid data URL");
        return;
    }
    // Written whole before it has a name, so a full disk leaves no truncated file behind.
    PendingFile file(final.filePath().parent_path());
    file.write(*bytes);
    if (const Result<void> kept = file.keepAs(final.filePath()); !kept) {
        fail("loadFileAsync: error writing file: " + kept.error());
        return;
    }
    if (logger) {
        logger->debug("loadFileAsync: new file saved: %s", final.absoluteString());
    }
    reportDownload(true, std::nullopt, id, urlText, savedName);
}

// The session writes into destination's folder. Its callback hands a fresh logger, the completion
// and destination to saveFile.
void startDownloadTask(const URL& source, const URL& destination, DownloadCompletion completion) {
    URLSession::shared()
        .downloadTask(source, destination.filePath().parent_path(),
                      [logger = extensionUtilitiesLogger(), completion = std::move(completion), destination](
                          PendingFile* location, std::optional<HTTPURLResponse> response,
                          std::optional<URLError> error) {
                          saveFile(location, response, error, logger, completion, destination);
                      })
        ->resume();
}

void saveFile(PendingFile* location, const std::optional<HTTPURLResponse>& response,
              const std::optional<URLError>& error, const std::optional<Logger>& logger,
              const DownloadCompletion& completion, const URL& destination) {
    const auto fail = [&](const std::string& message) {
        if (logger) {
            logger->error("%s", message);
        }
        completion(message);
    };
    // The checks run in this order: a transfer error first, then a missing file, then a status
    // other than 200. An absent response passes the status check.
    if (error) {
        fail(error->localizedDescription());
        return;
    }
    if (!location) {
        fail("saveFile: location is nil");
        return;
    }
    if (response && response->statusCode != 200) {
        fail("saveFile: error with the url response: " + std::to_string(response->statusCode));
        return;
    }
    // Only here does the downloaded file get destination's name, and a failure is reported with
    // its error text.
    if (const Result<void> kept = location->keepAs(destination.filePath()); !kept) {
        fail("saveFile: error writing file: " + kept.error());
        return;
    }
    if (logger) {
        logger->debug("saveFile: new file saved: %s", destination.absoluteString());
    }
    completion(std::nullopt);
}

}  // namespace quillorchard
