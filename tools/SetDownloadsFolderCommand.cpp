#include "tools/SetDownloadsFolderCommand.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "shared/SharedUtilities.hpp"

namespace quillorchard {

namespace {

// Why the path cannot hold downloads, or none when it can.
std::optional<std::string> unusableBecause(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return "no such folder";
    }
    if (error) {
        return error.message();
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return "not a folder";
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        return "not writable";
    }
    return std::nullopt;
}

}  // namespace

int runSetDownloadsFolderCommand(const std::string& path, std::ostream& output, std::ostream& errors) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(path, error).lexically_normal();
    if (const auto reason = error ? error.message() : unusableBecause(folder)) {
        errors << "quillorchard set-downloads-folder: " << path << ": " << *reason << "\n";
        return 1;
    }
    ensureFolderInAppSandboxDirectoryExists("preferences");
    if (!createBookmark(URL::fileURL(folder), "preferences/downloads.pref")) {
        errors << "quillorchard set-downloads-folder: could not store the downloads folder\n";
        return 1;
    }
    output << "Downloads folder: " << folder.string() << "\n";
    return 0;
}

}  // namespace quillorchard
