/*
 * Installs and removes the host's native messaging manifest. install validates every extension id,
 * resolves the host to an absolute executable path, picks the manifest path through manifestPath,
 * then creates the folder and writes the manifest; uninstall uses the same path logic, so it
 * removes the file install would write. Each failure prints one line to errors and returns 1.
 */
#include "tools/InstallCommand.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <ostream>

#include "platform/files/FileManager.hpp"

namespace quillorchard {

namespace {

// Packagers write system-wide files into a staging folder named by DESTDIR, as make install does.
std::filesystem::path staged(const std::filesystem::path& path) {
    const char* destdir = getenv("DESTDIR");
    if (destdir == nullptr || *destdir == '\0') {
        return path;
    }
    // relative_path drops the root, so with DESTDIR=/tmp/stage, /etc/chromium/x.json becomes
    // /tmp/stage/etc/chromium/x.json.
    return std::filesystem::path(destdir) / path.relative_path();
}

// The manifest's path, or none after telling why there is none.
std::optional<std::filesystem::path> manifestPath(const std::string& command, const InstallOptions& options,
                                                  std::ostream& errors) {
    if (options.system) {
        return staged(systemManifestFolder(options.browser) /
                      (std::string(nativeMessagingHostName) + ".json"));
    }
    // manifestFolder ignores userDataDir for Firefox, so the option is refused rather than
    // silently dropped.
    if (options.userDataDir && options.browser == Browser::firefox) {
        errors << "quillorchard " << command << ": --user-data-dir applies to Chromium and Chrome only\n";
        return std::nullopt;
    }
    std::optional<std::filesystem::path> userDataDir;
    if (options.userDataDir) {
        std::error_code error;
        // Made absolute so that the manifest folder does not depend on the working folder.
        userDataDir = std::filesystem::absolute(*options.userDataDir, error).lexically_normal();
        if (error) {
            errors << "quillorchard " << command << ": " << *options.userDataDir << ": " << error.message()
                   << "\n";
            return std::nullopt;
        }
    }
    const auto folder = manifestFolder(options.browser, userDataDir);
    if (!folder) {
        errors << "quillorchard " << command << ": no home folder to install into\n";
        return std::nullopt;
    }
    return *folder / (std::string(nativeMessagingHostName) + ".json");
}

}  // namespace

int runInstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors) {
    for (const std::string& id : options.extensionIds) {
        if (const auto problem = extensionIdProblem(options.browser, id)) {
            errors << "quillorchard install: " << id << ": " << *problem << "\n";
            return 1;
        }
    }
    // Browsers start the host by this path whatever their working folder is.
    std::error_code error;
    const std::filesystem::path host = std::filesystem::absolute(options.hostPath, error).lexically_normal();
    // For a system install the host is checked where it is staged, while the manifest records the
    // unstaged path the browser will see once the package is installed.
    const std::filesystem::path installedHost = options.system ? staged(host) : host;
    // Checks execute permission and that the path is a regular file; a directory can pass access
    // with X_OK, so the second test is needed.
    if (error || access(installedHost.c_str(), X_OK) != 0 ||
        !std::filesystem::is_regular_file(installedHost, error)) {
        errors << "quillorchard install: no host program at " << options.hostPath << "\n";
        return 1;
    }
    const auto path = manifestPath("install", options, errors);
    if (!path) {
        return 1;
    }
    // A browser creates its profile folder itself; one that is missing here is a typo, not a new profile.
    if (options.userDataDir && !std::filesystem::is_directory(*options.userDataDir, error)) {
        errors << "quillorchard install: no such folder: " << *options.userDataDir << "\n";
        return 1;
    }
    // The manifest is written only if the folder could be made; its text is the JSON with
    // two-space indents and a final newline, with mode 0644.
    Result<void> written = FileManager::createDirectory(URL::fileURL(path->parent_path()), true);
    if (written) {
        written = FileManager::writeFile(
            URL::fileURL(*path), manifest(options.browser, options.extensionIds, host).dump(2) + "\n", 0644);
    }
    if (!written) {
        errors << "quillorchard install: " << written.error() << "\n";
        return 1;
    }
    output << "Installed " << path->string() << "\n";
    return 0;
}

int runUninstallCommand(const InstallOptions& options, std::ostream& output, std::ostream& errors) {
    const auto path = manifestPath("uninstall", options, errors);
    if (!path) {
        return 1;
    }
    const URL url = URL::fileURL(*path);
    // A missing manifest counts as success, so uninstalling twice returns 0.
    if (!FileManager::fileExists(url)) {
        output << "Nothing installed at " << path->string() << "\n";
        return 0;
    }
    if (const Result<void> removed = FileManager::removeItem(url); !removed) {
        errors << "quillorchard uninstall: " << removed.error() << "\n";
        return 1;
    }
    output << "Removed " << path->string() << "\n";
    return 0;
}

}  // namespace quillorchard
