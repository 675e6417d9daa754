/*
 * Checks how the native messaging host is set up and prints the results as an aligned table. The
 * checks cover the browser manifests, the app group container and chosen downloads folder, the
 * session bus and notification server, and the clipboard program. Each check yields a Check
 * holding a name, a status, a detail and an optional fix. runDoctorCommand collects them in that
 * order and prints them, then returns 1 when any check failed; a warning or an absent entry alone
 * still returns 0.
 */
#include "tools/DoctorCommand.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/files/AppGroupContainer.hpp"
#include "platform/files/FileManager.hpp"
#include "platform/files/SecurityScopedResource.hpp"
#include "platform/notifications/NotificationServerProbe.hpp"
#include "platform/notifications/NotificationServiceReach.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "shared/DownloadsFolder.hpp"
#include "tools/NativeMessagingManifest.hpp"

namespace quillorchard {

namespace {

namespace fs = std::filesystem;

// Only failed makes the command's result nonzero. Absent means nothing is installed in that place.
// Warning and ok print their fix text as a "note:" rather than a "fix:".
enum class Status { ok, absent, warning, failed };

struct Check {
    std::string name;
    Status status;
    std::string detail;
    std::string fix;
};

// FAILED is upper case so that it stands out in the table; the final return covers values outside
// the enum.
constexpr std::string_view statusText(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::absent:
            return "absent";
        case Status::warning:
            return "warning";
        case Status::failed:
            return "FAILED";
    }
    return "";
}

// A notification server that never answers must not keep the doctor waiting.
constexpr std::chrono::seconds signalPatience{2};

constexpr std::string_view chooseFolderFix =
    "run `quillorchard set-downloads-folder DIR`, or choose a folder in the Quillorchard app";

// An empty scope means the user's own folder. A non-empty scope adds sudo and --system. For
// example, the system scope for Firefox gives "run `sudo quillorchard install --browser <name>
// --extension-id ID --system`", where <name> is the browser's name.
std::string installFix(Browser browser, const std::string& scope) {
    return "run `" + std::string(scope.empty() ? "" : "sudo ") + "quillorchard install --browser " +
           std::string(browserName(browser)) + " --extension-id ID" + (scope.empty() ? "" : " --system") +
           "`";
}

// What is wrong with a manifest's contents, or none when a browser can start the host through it.
std::optional<std::string> manifestProblem(Browser browser, const Json& manifest) {
    // Problems are checked in order and the first one found is returned. A missing key reads as
    // JSON null through value(), so it fails the comparison that follows.
    if (!manifest.is_object()) {
        return "not a JSON object";
    }
    if (manifest.value("name", Json()) != nativeMessagingHostName) {
        return std::string("its name is not ") + nativeMessagingHostName;
    }
    if (manifest.value("type", Json()) != "stdio") {
        return "its type is not stdio";
    }
    const Json path = manifest.value("path", Json());
    if (!path.is_string() || !fs::path(path.get<std::string>()).is_absolute()) {
        return "its path is not an absolute path";
    }
    // access with X_OK fails both when the host file is missing and when it is not executable.
    if (::access(path.get<std::string>().c_str(), X_OK) != 0) {
        return "the host " + path.get<std::string>() + " does not exist or cannot be run";
    }
    const bool firefox = browser == Browser::firefox;
    const Json allowed = manifest.value(firefox ? "allowed_extensions" : "allowed_origins", Json());
    if (!allowed.is_array() || allowed.empty()) {
        return std::string("it lists no ") + (firefox ? "allowed_extensions" : "allowed_origins");
    }
    constexpr std::string_view originStart = "chrome-extension://";
    for (const Json& entry : allowed) {
        // A non-string entry becomes an empty ID. Outside Firefox it then fails the prefix test;
        // under Firefox it is left to extensionIdProblem.
        std::string id = entry.is_string() ? entry.get<std::string>() : std::string();
        if (!firefox) {
            if (!id.starts_with(originStart) || !id.ends_with("/")) {
                return "the origin " + entry.dump() + " is not chrome-extension://ID/";
            }
            id = id.substr(originStart.size(), id.size() - originStart.size() - 1);
        }
        if (const auto problem = extensionIdProblem(browser, id)) {
            return entry.dump() + ": " + *problem;
        }
    }
    return std::nullopt;
}

// The manifest in one folder; `scope` names which of the browser's folders it is in.
Check manifestCheck(Browser browser, const std::string& scope, const std::optional<fs::path>& folder) {
    // The scope carries its own trailing space. With the system scope the name reads "<browser>
    // system manifest"; with an empty scope it reads "<browser> manifest".
    const std::string name = std::string(browserName(browser)) + " " + scope + "manifest";
    const std::string fix = installFix(browser, scope);
    if (!folder) {
        return {name, Status::failed, "no home folder to look in", "set HOME"};
    }
    const fs::path path = *folder / (std::string(nativeMessagingHostName) + ".json");
    std::error_code error;
    // symlink_status is used so that a dangling link counts as present and fails when read, rather
    // than being reported as absent. An error while looking yields an unknown status, which counts
    // as absent.
    if (!fs::exists(fs::symlink_status(path, error))) {
        return {name, Status::absent, path.string(), ""};
    }
    const Result<std::string> text = FileManager::contentsOfFile(URL::fileURL(path));
    if (!text) {
        return {name, Status::failed, text.error(), fix};
    }
    // Parsing with exceptions turned off returns a discarded value for invalid JSON instead of
    // throwing.
    const Json manifest = Json::parse(text.value(), nullptr, false);
    if (manifest.is_discarded()) {
        return {name, Status::failed, path.string() + ": not valid JSON", fix};
    }
    if (const auto problem = manifestProblem(browser, manifest)) {
        return {name, Status::failed, path.string() + ": " + *problem, fix};
    }
    // manifestProblem has already made sure that "path" is a string, so get<std::string>() is safe
    // to call here.
    return {name, Status::ok, path.string() + " -> " + manifest["path"].get<std::string>(), ""};
}

std::vector<Check> manifestChecks() {
    std::vector<Check> checks;
    // Each browser gets a user check and a system check, six rows in all.
    for (const Browser browser : {Browser::chromium, Browser::chrome, Browser::firefox}) {
        checks.push_back(manifestCheck(browser, "", manifestFolder(browser, std::nullopt)));
        checks.push_back(manifestCheck(browser, "system ", systemManifestFolder(browser)));
    }
    // Any status other than absent, failed included, counts as installed. Only when all six are
    // absent is the extra failure added, because an absent row alone never fails the command.
    const bool anyInstalled = std::any_of(checks.begin(), checks.end(),
                                          [](const Check& check) { return check.status != Status::absent; });
    if (!anyInstalled) {
        checks.push_back({"manifests", Status::failed, "no browser can start the host",
                          "run `quillorchard install --browser BROWSER --extension-id ID`"});
    }
    return checks;
}

std::vector<Check> containerChecks() {
    const std::optional<URL> container =
        containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    // Both rows are still produced, so the downloads folder appears in the table even without a
    // container.
    if (!container) {
        return {{"container", Status::failed, "no home folder to keep settings and records in", "set HOME"},
                {"downloads folder", Status::failed, "no container to read the choice from", "set HOME"}};
    }
    std::vector<Check> checks = {{"container", Status::ok, container->path(), ""}};
    const Result<URL> chosen = chosenDownloadsFolder();
    if (!chosen) {
        checks.push_back({"downloads folder", Status::failed, chosen.error(), std::string(chooseFolderFix)});
        return checks;
    }
    const std::string folder = chosen.value().path();
    // A chosen folder fails when checkWritableFolder rejects it, and its error follows the path in
    // the detail.
    if (const Result<void> usable = checkWritableFolder(folder); !usable) {
        checks.push_back({"downloads folder", Status::failed, folder + ": " + usable.error(),
                          std::string(chooseFolderFix)});
        return checks;
    }
    checks.push_back({"downloads folder", Status::ok, folder, ""});
    return checks;
}

// For example, {"body", "actions"} gives "body, actions", and an empty list gives "none".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text.append(text.empty() ? "" : ", ").append(word);
    }
    return text.empty() ? "none" : text;
}

// Without the app's service the host shows notifications itself, and answers given after it ended may
// be lost.
Check notificationServiceCheck() {
    // A missing service is only a warning, because the host can show notifications itself.
    if (const auto problem = notificationServiceProblem()) {
        return {"notification service", Status::warning, *problem,
                "install the app with its D-Bus service file (share/dbus-1/services/"
                "org.quillorchard.Quillorchard.service, as `cmake --install` and the Debian package do); "
                "until then answers given after the host ended may be lost"};
    }
    return {"notification service", Status::ok, "the session bus runs or starts the app for the hosts", ""};
}

std::vector<Check> notificationChecks() {
    const NotificationServerProbe probe = probeNotificationServer(signalPatience);
    using Found = NotificationServerProbe::Found;
    // With no session bus, the service check still runs, but the server row fails without any
    // probing.
    if (probe.found == Found::noSessionBus) {
        return {{"session bus", Status::failed, probe.problem,
                 "run the browser inside a desktop session, where DBUS_SESSION_BUS_ADDRESS is set"},
                notificationServiceCheck(),
                {"notification server", Status::failed, "no session bus to find it on", ""}};
    }
    std::vector<Check> checks = {{"session bus", Status::ok, "reachable", ""}, notificationServiceCheck()};
    // With no server, the answers row is omitted, because there are no signals to judge.
    if (probe.found == Found::noServer) {
        checks.push_back({"notification server", Status::failed, probe.problem,
                          "start a notification server (dunst, or your desktop's own)"});
        return checks;
    }
    const NotificationServerDescription& server = probe.server;
    // The "actions" capability decides whether the server can show buttons; without it the row is
    // a warning, not a failure.
    const bool hasActions = std::find(server.capabilities.begin(), server.capabilities.end(), "actions") !=
                            server.capabilities.end();
    checks.push_back(
        {"notification server", hasActions ? Status::ok : Status::warning,
         server.name + " " + server.version + " (" + server.vendor +
             "); capabilities: " + joined(server.capabilities),
         hasActions ? "" : "this server shows no buttons: answers can only be a click or a close"});
    // Maps how far the server sends its signals to a row: every process is ok, while the caller
    // only or no close signal at all is a warning.
    switch (server.signals) {
        case SignalReach::everyone:
            checks.push_back(
                {"notification answers", Status::ok, "the server sends them to every process", ""});
            break;
        case SignalReach::callerOnly:
            checks.push_back({"notification answers", Status::warning,
                              "the server sends them only to the process that showed the notification",
                              "answers given after the host ended reach nobody"});
            break;
        case SignalReach::none:
            checks.push_back({"notification answers", Status::warning,
                              "the server sent no close signal for a notification it closed",
                              "the host may never learn how a notification was answered"});
            break;
    }
    return checks;
}

std::optional<fs::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to "/usr/bin:/bin". An empty entry, as in "/usr/bin::/bin", means
    // the current folder.
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        // The first executable match in PATH order wins; no match at all gives none.
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

Check clipboardCheck() {
    using Display = DisplayPasteboard::Display;
    const Display display = DisplayPasteboard::displayOfEnvironment();
    if (display == Display::none) {
        return {"clipboard", Status::failed, "no display: neither WAYLAND_DISPLAY nor DISPLAY is set",
                "run the browser inside a graphical session"};
    }
    const std::string tool(DisplayPasteboard::clipboardProgram(display));
    const bool wayland = display == Display::wayland;
    // The program to look for is chosen from the display kind: the Wayland or X11 clipboard tool.
    if (const auto program = findProgram(tool)) {
        return {"clipboard", Status::ok, std::string(wayland ? "Wayland" : "X11") + ", " + program->string(),
                ""};
    }
    const std::string package = wayland ? "wl-clipboard" : "xclip";
    return {"clipboard", Status::failed, tool + " is not installed", "install the " + package + " package"};
}

void print(const std::vector<Check>& checks, std::ostream& output) {
    // The name column is at least as wide as the "CHECK" header, and two spaces separate it from
    // the status.
    std::size_t nameWidth = std::string_view("CHECK").size();
    for (const Check& check : checks) {
        nameWidth = std::max(nameWidth, check.name.size());
    }
    // Nine columns fit the longest status text, "warning" at 7 characters, with at least two
    // spaces to spare. For example, "ok" is followed by 7 spaces.
    constexpr std::size_t statusWidth = 9;
    const auto row = [&](std::string_view name, std::string_view status, std::string_view detail) {
        output << name << std::string(nameWidth + 2 - name.size(), ' ') << status
               << std::string(statusWidth - status.size(), ' ') << detail << "\n";
    };
    row("CHECK", "STATUS", "DETAIL");
    for (const Check& check : checks) {
        row(check.name, statusText(check.status), check.detail);
        if (!check.fix.empty()) {
            // The fix goes on its own row under the detail column, marked "fix:" for a failure and
            // "note:" otherwise.
            row("", "", (check.status == Status::failed ? "fix: " : "note: ") + check.fix);
        }
    }
}

}  // namespace

int runDoctorCommand(std::ostream& output) {
    std::vector<Check> checks = manifestChecks();
    // Both groups share one function type, so they can be looped over through pointers and
    // appended in order after the manifest rows.
    for (auto* group : {&containerChecks, &notificationChecks}) {
        std::vector<Check> more = group();
        checks.insert(checks.end(), more.begin(), more.end());
    }
    checks.push_back(clipboardCheck());
    print(checks, output);
    const bool failed = std::any_of(checks.begin(), checks.end(),
                                    [](const Check& check) { return check.status == Status::failed; });
    // Returns 1 if any check failed, else 0. Warnings do not change the result.
    return failed ? 1 : 0;
}

}  // namespace quillorchard
