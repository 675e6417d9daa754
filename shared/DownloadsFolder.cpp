#include "shared/DownloadsFolder.hpp"

#include <unistd.h>

namespace quillorchard {

std::optional<std::string> downloadsFolderProblem(const std::filesystem::path& folder) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return "no such folder";
    }
    if (error) {
        return error.message();
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return "not a folder";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "not writable";
    }
    return std::nullopt;
}

}  // namespace quillorchard
