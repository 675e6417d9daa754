#include "platform/files/SecurityScopedResource.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quillorchard {

bool startAccessingSecurityScopedResource(const URL& url) {
    if (!url.isFileURL()) {
        return false;
    }
    const std::string path = url.filePath().string();
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quillorchard
