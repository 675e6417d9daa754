/*
 * Maps an app group identifier to its own folder under the data home.
 */
#include "platform/files/AppGroupContainer.hpp"

#include <filesystem>

#include "platform/files/BaseDirectories.hpp"

namespace quillorchard {

std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(std::string_view groupIdentifier) {
    const auto data = dataHome();
    // An identifier containing '/' is refused, so "a/b" gives none, as does an empty identifier or
    // a missing data home.
    if (!data || groupIdentifier.empty() || groupIdentifier.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return URL::fileURL(*data / "Quillorchard" / std::filesystem::path(groupIdentifier));
}

}  // namespace quillorchard
