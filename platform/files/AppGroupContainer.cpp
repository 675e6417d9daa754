#include "platform/files/AppGroupContainer.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quillorchard {

namespace {

std::optional<std::filesystem::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home);
    }
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> dataHome() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data);
    }
    if (auto home = homeFolder()) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

}  // namespace

std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(std::string_view groupIdentifier) {
    const auto data = dataHome();
    if (!data || groupIdentifier.empty() || groupIdentifier.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return URL::fileURL(*data / "Quillorchard" / std::filesystem::path(groupIdentifier));
}

}  // namespace quillorchard
