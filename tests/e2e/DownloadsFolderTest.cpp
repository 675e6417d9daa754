/*
 * Drives the tool's set-downloads-folder command alongside a running host. It checks that a stored
 * folder is used from the next download on, that refused paths leave the stored choice byte for
 * byte as it was, and that every command prints usage under --help. The fixture hands out folders
 * through folder() and deletes each of them on teardown. download() sends one download request
 * through HostClient and then waits on EventPoller for the "download" event. The reply only
 * acknowledges the id. The outcome, success or error, comes in the event.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"
#include "tests/e2e/support/ToolRun.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::temporaryFolder;
using namespace std::chrono_literals;

using testing::ToolRun;

ToolRun setDownloadsFolder(const std::vector<std::string>& arguments) {
    // The subcommand is always included, so an empty argument list runs set-downloads-folder with
    // no PATH at all, which is the exit-2 case below.
    std::vector<std::string> command = {QUILLORCHARD_TOOL_PATH, "set-downloads-folder"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::runTool(command);
}

class DownloadsFolderTest : public ::testing::Test {
  protected:
    ~DownloadsFolderTest() override {
        for (const auto& folder : folders) {
            fs::remove_all(folder);
        }
    }

    // emplace_back returns a reference to the stored path, which is copied out; the folder is thus
    // recorded for teardown before the caller uses it.
    fs::path folder() { return folders.emplace_back(temporaryFolder()); }

    // The "download" event for the message, polled for as the extension's script does.
    Json download(HostClient& host, EventPoller& events, const Json& details) {
        const Json reply = host.request({{"method", "download"}, {"id", "e2e"}, {"details", details}}).get();
        EXPECT_EQ(reply["message"], (Json{{"result", {{"id", "e2e"}}}}));
        std::optional<Json> event = events.next("download", 20s);
        if (!event) {
            ADD_FAILURE() << "no download event";
            // An empty Json has no "error" key, so a missing event also passes a caller's
            // contains("error") check; ADD_FAILURE has already marked the test failed.
            return {};
        }
        return std::move(*event);
    }

    testing::TemporaryContainer container;
    std::vector<fs::path> folders;
};

TEST_F(DownloadsFolderTest, TheChosenFolderTakesEffectWithTheNextDownloadOfARunningHost) {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    EventPoller events(host);
    const Json details = {{"url", "data:text/plain;base64,SGVsbG8="}, {"filename", "hello.txt"}};
    // Before any folder has been chosen, the request is still acknowledged, and the failure
    // arrives as this error in the event.
    EXPECT_EQ(download(host, events, details)["error"],
              "loadFileAsync: unable to find App's Downloads folder");

    const fs::path first = folder();
    const ToolRun stored = setDownloadsFolder({first.string()});
    EXPECT_EQ(stored.exitCode, 0) << stored.errors;
    EXPECT_EQ(stored.output, "Downloads folder: " + first.string() + "\n");
    EXPECT_FALSE(download(host, events, details).contains("error"));
    EXPECT_EQ(testing::contents(first / "hello.txt"), "Hello");

    const fs::path second = folder();
    ASSERT_EQ(setDownloadsFolder({second.string()}).exitCode, 0);
    EXPECT_FALSE(download(host, events, details).contains("error"));
    EXPECT_EQ(testing::contents(second / "hello.txt"), "Hello");
    // The second download goes only to the new folder: the first folder gets no numbered copy of
    // the same name.
    EXPECT_FALSE(fs::exists(first / "hello (1).txt"));

    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(DownloadsFolderTest, UnusablePathsAreRefusedAndTheOldChoiceKept) {
    const fs::path chosen = folder();
    ASSERT_EQ(setDownloadsFolder({chosen.string()}).exitCode, 0);
    // The tool keeps its choice in this file under the container root; its bytes are saved here
    // and compared at the end, so no refused call may rewrite it.
    const fs::path bookmark = container.root() / "preferences" / "downloads.pref";
    const std::string stored = testing::contents(bookmark);
    // A plain file inside the chosen folder, for the "not a folder" case.
    std::ofstream(chosen / "file") << "not a folder";

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    // Exit code 1 marks an unusable path and 2 a wrong number of arguments; each expected text
    // only has to appear somewhere in stderr.
    std::vector<Case> cases = {
        {{(chosen / "missing").string()}, 1, (chosen / "missing").string() + ": no such folder"},
        {{(chosen / "file").string()}, 1, (chosen / "file").string() + ": not a folder"},
        {{}, 2, "PATH is required"},
        {{"a", "b"}, 2, "not expected"},
    };
    // Root may write anywhere, except on a file system mounted read-only.
    const fs::path readOnly = folder();
    // mount needs privilege. If it fails and the run is not root, clearing the owner's write bit
    // makes the folder unwritable instead. A root run that cannot mount adds no case.
    const bool mounted = mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
    if (!mounted && geteuid() != 0) {
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    if (mounted || geteuid() != 0) {
        cases.push_back({{readOnly.string()}, 1, readOnly.string() + ": not writable"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const ToolRun run = setDownloadsFolder(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
        // A refused call prints nothing on stdout; its message goes to stderr only.
        EXPECT_EQ(run.output, "");
    }
    if (mounted) {
        // Unmounted before the final check, so that teardown's remove_all works on a plain folder
        // again.
        umount(readOnly.c_str());
    }
    EXPECT_EQ(testing::contents(bookmark), stored);
}

TEST_F(DownloadsFolderTest, EveryCommandExplainsItself) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"send", "--help"}, {"set-downloads-folder", "--help"}}) {
        std::vector<std::string> command = {QUILLORCHARD_TOOL_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto tool = Subprocess::spawn(
            command, {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
        ASSERT_TRUE(tool);
        // stdout is read to its end before wait(), so a long usage text cannot fill the pipe and
        // stall the tool.
        const std::string help = readToEnd(tool->outputDescriptor());
        EXPECT_EQ(tool->wait(), 0);
        // For the lone --help the expected prefix is "Usage: quillorchard "; for {"send",
        // "--help"} it is "Usage: quillorchard send".
        EXPECT_NE(help.find("Usage: quillorchard " + (arguments.size() > 1 ? arguments.front() : "")),
                  std::string::npos)
            << help;
    }
}

}  // namespace
}  // namespace quillorchard
