#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/NativeMessagingManifest.hpp"

namespace quillorchard {

struct InstallOptions {
    Browser browser = Browser::chromium;
    std::vector<std::string> extensionIds;
    std::optional<std::string> userDataDir;
    // The browser's folder for all users in place of the per-user one; under DESTDIR when that is set.
    bool system = false;
    std::string hostPath;
};

// quillorchard install: writes the host's manifest into the browser's per-user or system-wide folder,
// replacing an earlier one in place.
int runInstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors);

// quillorchard uninstall: removes the manifest that install wrote, and nothing else.
int runUninstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors);

}  // namespace quillorchard
