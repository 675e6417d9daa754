/*
 * Resolves PATH to an absolute, normalized folder, checks it can be written, stores it as a file
 * URL and prints it, returning 1 with one error line on either failure.
 */
#include "tools/SetDownloadsFolderCommand.hpp"

#include <filesystem>
#include <optional>
#include <ostream>

#include "platform/files/SecurityScopedResource.hpp"
#include "shared/DownloadsFolder.hpp"

namespace quillorchard {

int runSetDownloadsFolderCommand(const std::string& path, std::ostream& output, std::ostream& errors) {
    std::error_code error;
    // A relative path is taken from the current folder: ../dl run in /home/u/x becomes /home/u/dl.
    const std::filesystem::path folder = std::filesystem::absolute(path, error).lexically_normal();
    // A failure to make the path absolute is reported as a failed check would be.
    const Result<void> usable = error ? Result<void>::failure(error.message()) : checkWritableFolder(folder);
    if (!usable) {
        errors << "quillorchard set-downloads-folder: " << path << ": " << usable.error() << "\n";
        return 1;
    }
    if (!storeDownloadsFolder(URL::fileURL(folder))) {
        errors << "quillorchard set-downloads-folder: could not store the downloads folder\n";
        return 1;
    }
    output << "Downloads folder: " << folder.string() << "\n";
    return 0;
}

}  // namespace quillorchard
