#include "tools/NativeMessagingManifest.hpp"

#include <regex>

#include "platform/files/BaseDirectories.hpp"

namespace quillorchard {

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
    static const std::regex chromiumId("[a-p]{32}");
    if (std::regex_match(extensionId, chromiumId)) {
        return std::nullopt;
    }
    return "a Chromium or Chrome extension id is 32 letters from a to p";
}

std::optional<std::filesystem::path> manifestFolder(Browser browser,
                                                    const std::optional<std::filesystem::path>& userDataDir) {
    if (browser != Browser::firefox && userDataDir) {
        return *userDataDir / "NativeMessagingHosts";
    }
    switch (browser) {
        case Browser::chromium:
            if (auto config = configHome()) {
                return *config / "chromium" / "NativeMessagingHosts";
            }
            break;
        case Browser::chrome:
            if (auto config = configHome()) {
                return *config / "google-chrome" / "NativeMessagingHosts";
            }
            break;
        case Browser::firefox:
            if (auto home = homeFolder()) {
                return *home / ".mozilla" / "native-messaging-hosts";
            }
            break;
    }
    return std::nullopt;
}

Json manifest(Browser browser, const std::string& extensionId, const std::filesystem::path& hostPath) {
    Json result = {
        {"name", nativeMessagingHostName},
        {"description", "Quillorchard"},
        {"path", hostPath.string()},
        {"type", "stdio"},
    };
    if (browser == Browser::firefox) {
        result["allowed_extensions"] = Json::array({extensionId});
    } else {
        result["allowed_origins"] = Json::array({"chrome-extension://" + extensionId + "/"});
    }
    return result;
}

}  // namespace quillorchard
