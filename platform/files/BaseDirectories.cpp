/*
 * Finds the home folder and the XDG data and config homes. Each is an absolute path or none.
 */
#include "platform/files/BaseDirectories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillorchard {

namespace {

// A relative XDG base directory is invalid and ignored, as the base directory rules say.
std::optional<std::filesystem::path> baseDirectory(const char* variable, const char* underHome) {
    // Only an absolute value counts: XDG_DATA_HOME unset, empty or set to "data" all fall back to
    // the home folder plus ".local/share".
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    if (auto home = homeFolder()) {
        return *home / underHome;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> homeFolder() {
    // The same absolute-only rule applies to HOME before the password database is asked.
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
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> configHome() {
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

}  // namespace quillorchard
