#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/Json.hpp"
#include "tools/ExtensionId.hpp"

namespace quillorchard {

// The name browsers know the host by; the manifest is this name with ".json".
inline constexpr const char* nativeMessagingHostName = "org.quillorchard.extension";

// The folder the browser reads host manifests from for every user of the machine.
std::filesystem::path systemManifestFolder(Browser browser);

// The per-user folder the browser looks for host manifests in; userDataDir only moves Chromium's and
// Chrome's. None when there is no home folder to put it in.
std::optional<std::filesystem::path> manifestFolder(Browser browser,
                                                    const std::optional<std::filesystem::path>& userDataDir);

// The manifest that lets the extensions start the host at hostPath.
Json manifest(Browser browser, const std::vector<std::string>& extensionIds,
              const std::filesystem::path& hostPath);

}  // namespace quillorchard
