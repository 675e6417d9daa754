#include "platform/files/FileManager.hpp"

#include <filesystem>
#include <system_error>

namespace quillorchard::FileManager {

bool fileExists(const URL& url) {
    std::error_code error;
    return std::filesystem::symlink_status(url.filePath(), error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

std::optional<std::string> createDirectory(const URL& url, bool withIntermediateDirectories) {
    const std::filesystem::path path = url.filePath();
    std::error_code error;
    if (withIntermediateDirectories) {
        std::filesystem::create_directories(path, error);
    } else if (!std::filesystem::create_directory(path, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return "could not create " + path.string() + ": " + error.message();
    }
    return std::nullopt;
}

}  // namespace quillorchard::FileManager
