/*
 * Finds program resources relative to the running executable: the folder share/<executable name>
 * two levels above it, and files in that folder by name and extension.
 */
#include "platform/bundle/Bundle.hpp"

#include <filesystem>
#include <string>

namespace quillorchard {

URL mainBundleResourceURL() {
    // The executable's real path comes from the Linux /proc link; this form of read_symlink throws
    // when the link cannot be read.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    // The empty last element gives the path a trailing separator, marking it as a folder.
    return URL::fileURL(executable.parent_path().parent_path() / "share" /
                        std::string(mainBundleExecutableName()) / "");
}

std::optional<URL> mainBundleURLForResource(std::string_view name, std::string_view extension) {
    const URL url =
        mainBundleResourceURL().appendingPathComponent(std::string(name) + "." + std::string(extension));
    // With the error_code form, a missing or unreadable path counts as absent instead of throwing,
    // as does a folder of that name.
    std::error_code error;
    if (!std::filesystem::is_regular_file(url.filePath(), error)) {
        return std::nullopt;
    }
    return url;
}

}  // namespace quillorchard
