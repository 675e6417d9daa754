#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/Json.hpp"

namespace quillorchard {

enum class Browser { chromium, chrome, firefox };

// The name browsers know the host by; the manifest is this name with ".json".
inline constexpr const char* nativeMessagingHostName = "org.quillorchard.extension";

// Why the text is no extension id of the browser, or none when it is one.
std::optional<std::string> extensionIdProblem(Browser browser, const std::string& extensionId);

// The per-user folder the browser looks for host manifests in; userDataDir only moves Chromium's and
// Chrome's. None when there is no home folder to put it in.
std::optional<std::filesystem::path> manifestFolder(Browser browser,
                                                    const std::optional<std::filesystem::path>& userDataDir);

// The manifest that lets the extension start the host at hostPath.
Json manifest(Browser browser, const std::string& extensionId, const std::filesystem::path& hostPath);

}  // namespace quillorchard
