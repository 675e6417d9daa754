/*
 * Names browsers from the browserNames table and checks the form of extension ids: Firefox ids
 * against email-like or braced-UUID patterns, every other browser against the 32-letter Chromium
 * pattern.
 */
#include "tools/ExtensionId.hpp"

#include <regex>

namespace quillorchard {

std::string_view browserName(Browser browser) {
    for (const auto& [name, named] : browserNames) {
        if (named == browser) {
            return name;
        }
    }
    return {};
}

std::optional<std::string> extensionIdProblem(Browser browser, const std::string& extensionId) {
    if (browser == Browser::firefox) {
        static const std::regex emailLike("[a-zA-Z0-9._-]*@[a-zA-Z0-9._-]+");
        static const std::regex uuid(
            "\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}");
        if (std::regex_match(extensionId, emailLike) || std::regex_match(extensionId, uuid)) {
            return std::nullopt;
        }
        return "a Firefox extension id looks like name@domain or {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    }
    // Reached by Chromium and Chrome; regex_match needs the whole id to match, so 31 or 33 letters
    // fail.
    static const std::regex chromiumId("[a-p]{32}");
    if (std::regex_match(extensionId, chromiumId)) {
        return std::nullopt;
    }
    return "a Chromium or Chrome extension id is 32 letters from a to p";
}

}  // namespace quillorchard
