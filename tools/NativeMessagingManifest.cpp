/*
 * Decides where each browser looks for the host's manifest and builds the manifest's JSON. System
 * installs use fixed Linux paths and per-user installs use configHome or homeFolder; the manifest
 * lists Firefox extension ids as they are and Chromium-family ids as chrome-extension origins.
 */
#include "tools/NativeMessagingManifest.hpp"

#include "platform/files/BaseDirectories.hpp"

namespace quillorchard {

std::filesystem::path systemManifestFolder(Browser browser) {
    switch (browser) {
        case Browser::chromium:
            return "/etc/chromium/native-messaging-hosts";
        case Browser::chrome:
            return "/etc/opt/chrome/native-messaging-hosts";
        case Browser::firefox:
            return "/usr/lib/mozilla/native-messaging-hosts";
    }
    // Reached only for a Browser value outside the enum's three names, giving the empty path.
    return {};
}

std::optional<std::filesystem::path> manifestFolder(Browser browser,
                                                    const std::optional<std::filesystem::path>& userDataDir) {
    // For Chromium and Chrome a userDataDir takes precedence over the default config folder;
    // Firefox ignores it.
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
    // None when configHome or homeFolder finds nothing.
    return std::nullopt;
}

Json manifest(Browser browser, const std::vector<std::string>& extensionIds,
              const std::filesystem::path& hostPath) {
    Json result = {
        {"name", nativeMessagingHostName},
        {"description", "Quillorchard"},
        {"path", hostPath.string()},
        {"type", "stdio"},
    };
    if (browser == Browser::firefox) {
        result["allowed_extensions"] = extensionIds;
    } else {
        Json& origins = result["allowed_origins"] = Json::array();
        for (const std::string& id : extensionIds) {
            origins.push_back("chrome-extension://" + id + "/");
        }
    }
    return result;
}

}  // namespace quillorchard
