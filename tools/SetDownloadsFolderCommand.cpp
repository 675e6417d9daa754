#include "tools/SetDownloadsFolderCommand.hpp"

#include <filesystem>
#include <optional>
#include <ostream>

#include "shared/DownloadsFolder.hpp"
#include "shared/SharedUtilities.hpp"

namespace quillorchard {

int runSetDownloadsFolderCommand(const std::string& path, std::ostream& output, std::ostream& errors) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(path, error).lexically_normal();
    if (const auto reason = error ? error.message() : downloadsFolderProblem(folder)) {
        errors << "quillorchard set-downloads-folder: " << path << ": " << *reason << "\n";
        return 1;
    }
    ensureFolderInAppSandboxDirectoryExists("preferences");
    if (!createBookmark(URL::fileURL(folder), downloadsFolderBookmarkPath)) {
        errors << "quillorchard set-downloads-folder: could not store the downloads folder\n";
        return 1;
    }
    output << "Downloads folder: " << folder.string() << "\n";
    return 0;
}

}  // namespace quillorchard
