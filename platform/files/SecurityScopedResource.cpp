/*
 * Treats a path as usable only when it names an existing folder that the process may both write in
 * and search. Folder access is granted on that check alone, so nothing is held or released.
 */
#include "platform/files/SecurityScopedResource.hpp"

#include <unistd.h>

#include <system_error>

namespace quillorchard {

Result<void> checkWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    // Tested before the error code, so a missing folder gets its own text whatever the code holds.
    if (status.type() == std::filesystem::file_type::not_found) {
        return Result<void>::failure("no such folder");
    }
    if (error) {
        return Result<void>::failure(error.message());
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return Result<void>::failure("not a folder");
    }
    // Making an entry needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return Result<void>::failure("not writable");
    }
    return Result<void>::success();
}

bool startAccessingSecurityScopedResource(const URL& url) {
    return url.isFileURL() && checkWritableFolder(url.filePath());
}

}  // namespace quillorchard
