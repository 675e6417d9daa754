#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "tools/NativeMessagingManifest.hpp"

namespace quillorchard {

struct InstallOptions {
    Browser browser = Browser::chromium;
    std::string extensionId;
    std::optional<std::string> userDataDir;
    std::string hostPath;
};

// quillorchard install: writes the host's manifest into the browser's per-user folder, replacing an
// earlier one in place.
int runInstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors);

// quillorchard uninstall: removes the manifest that install wrote, and nothing else.
int runUninstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors);

}  // namespace quillorchard
