/*
 * Parses the command line with CLI11 into exactly one of the send, set-downloads-folder, install,
 * uninstall and doctor subcommands and runs it. Every option writes into a local variable: install
 * and uninstall share one InstallOptions and one browser string, filled through addBrowserOptions.
 * After parsing, the browser name is turned into its Browser value and the parsed subcommand runs;
 * set-downloads-folder is the last case, reached because exactly one subcommand is required. Parse
 * errors exit with 2, help and version with 0.
 */
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/bundle/Version.hpp"
#include "tools/DoctorCommand.hpp"
#include "tools/InstallCommand.hpp"
#include "tools/SendCommand.hpp"
#include "tools/SetDownloadsFolderCommand.hpp"

namespace {

// Every parse error exits with this status, whatever status CLI11 gives.
constexpr int usageError = 2;

// IsMember accepts exactly the names in this map, and main maps the chosen name back to its
// Browser.
const std::map<std::string, quillorchard::Browser> browsers(std::begin(quillorchard::browserNames),
                                                            std::end(quillorchard::browserNames));

// --browser and --user-data-dir, shared by install and uninstall.
void addBrowserOptions(CLI::App& command, std::string& browser, quillorchard::InstallOptions& options) {
    command.add_option("--browser", browser, "chromium, chrome or firefox")
        ->required()
        ->check(CLI::IsMember(browsers).description(""));
    auto* userDataDir =
        command.add_option("--user-data-dir", options.userDataDir,
                           "The Chromium or Chrome profile folder the browser is started with");
    command
        .add_flag("--system", options.system,
                  "The browser's folder for every user of the machine (as root; under DESTDIR when set)")
        ->excludes(userDataDir);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Talks to the Quillorchard host as a browser does, and sets it up.", "quillorchard");
    app.require_subcommand(1);
    app.set_version_flag("--version", "quillorchard " + std::string(quillorchard::projectVersion()));

    quillorchard::SendOptions send;
    // The default is set before parsing, so --host replaces it and the help shows it.
    send.hostPath = quillorchard::defaultHostPath();
    CLI::App* sendCommand = app.add_subcommand(
        "send",
        "Starts the host as a browser does, sends each JSON MESSAGE (or one per line of the input) and "
        "prints each reply as one JSON line.");
    sendCommand->add_option("--host", send.hostPath, "The host program to start")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    sendCommand->add_flag("--bare", send.bare, "Send the messages without an envelope");
    sendCommand->add_flag(
        "--follow", send.follow,
        "Then poll, acknowledging, and print every event record until the queue stays idle");
    sendCommand
        ->add_option("--timeout", send.timeoutSeconds,
                     "How many seconds to wait for each reply before giving up with exit status 1")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    sendCommand->add_option("MESSAGE", send.messages, "A JSON object to send");

    std::string folder;
    CLI::App* setDownloadsFolder = app.add_subcommand(
        "set-downloads-folder",
        "Stores the folder that downloads are saved into, as the app's folder picker does.");
    setDownloadsFolder->add_option("PATH", folder, "An existing folder you may write in")->required();

    quillorchard::InstallOptions install;
    std::string browser;
    install.hostPath = quillorchard::defaultHostPath();
    CLI::App* installCommand = app.add_subcommand(
        "install", "Registers the host with a browser for one extension, replacing an earlier registration.");
    addBrowserOptions(*installCommand, browser, install);
    installCommand
        ->add_option("--extension-id", install.extensionIds,
                     "The id of an extension that may start it; may be given more than once")
        ->required();
    installCommand
        ->add_option("--host", install.hostPath, "The host program to register, by its installed path")
        ->capture_default_str();
    CLI::App* uninstallCommand =
        app.add_subcommand("uninstall", "Removes the host's registration from a browser.");
    addBrowserOptions(*uninstallCommand, browser, install);

    CLI::App* doctorCommand = app.add_subcommand(
        "doctor", "Checks what the host needs on this machine and says how to fix what is missing.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        // app.exit prints the help, version or error and gives its status; only help and version
        // give 0.
        return status == 0 ? 0 : usageError;
    }
    if (sendCommand->parsed()) {
        return quillorchard::runSendCommand(send, std::cin, std::cout, std::cerr);
    }
    if (doctorCommand->parsed()) {
        return quillorchard::runDoctorCommand(std::cout);
    }
    // The name is empty unless install or uninstall was parsed, as each requires --browser.
    if (!browser.empty()) {
        install.browser = browsers.at(browser);
    }
    if (installCommand->parsed()) {
        return quillorchard::runInstallCommand(install, std::cout, std::cerr);
    }
    if (uninstallCommand->parsed()) {
        return quillorchard::runUninstallCommand(install, std::cout, std::cerr);
    }
    // Reached only for set-downloads-folder, as every other subcommand has returned.
    return quillorchard::runSetDownloadsFolderCommand(folder, std::cout, std::cerr);
}
