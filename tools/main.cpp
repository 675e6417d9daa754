#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "tools/SendCommand.hpp"
#include "tools/SetDownloadsFolderCommand.hpp"

namespace {

constexpr int usageError = 2;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Talks to the Quillorchard host as a browser does, and sets it up.", "quillorchard");
    app.require_subcommand(1);

    quillorchard::SendOptions send;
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
    sendCommand->add_option("MESSAGE", send.messages, "A JSON object to send");

    std::string folder;
    CLI::App* setDownloadsFolder = app.add_subcommand(
        "set-downloads-folder",
        "Stores the folder that downloads are saved into, as the app's folder picker does.");
    setDownloadsFolder->add_option("PATH", folder, "An existing folder you may write in")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : usageError;
    }
    if (sendCommand->parsed()) {
        return quillorchard::runSendCommand(send, std::cin, std::cout, std::cerr);
    }
    return quillorchard::runSetDownloadsFolderCommand(folder, std::cout, std::cerr);
}
