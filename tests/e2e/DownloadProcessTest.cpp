/*
 * Runs the tool and the host as real processes to check that a download cut off by SIGKILL leaves
 * nothing behind, either in the downloads folder or in the temporary folder. The fixture takes two
 * folders from temporaryFolder(), points TMPDIR at one of them for the host it spawns, and removes
 * both on teardown. The test stores the other folder as the downloads folder through the tool
 * before it starts the host. It then asks the loopback server for a slow body and waits until the
 * host's /proc fd table shows a file open under either folder. It kills the host at that point and
 * lists both folders.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "tests/e2e/support/ToolRun.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry of the folder, hidden ones included.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    // directory_iterator skips "." and "..", so an empty folder yields an empty set; this overload
    // throws if the folder cannot be opened.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Whether the process holds a file open inside one of the folders, named or already unlinked.
bool holdsFileIn(pid_t pid, const std::vector<fs::path>& folders) {
    std::error_code error;
    // With the error_code overload, an fd table that is gone or unreadable gives an empty range,
    // so an exited process reads as holding nothing instead of throwing.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // Each fd entry is a symlink to what it has open; an unlinked file still reads as its old
        // path with " (deleted)" appended, so the prefix test below catches it.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        for (const fs::path& folder : folders) {
            // The trailing "/" keeps a sibling such as "/tmp/ab" from matching the folder
            // "/tmp/a"; a failed read_symlink leaves error set and is skipped.
            if (!error && target.starts_with(folder.string() + "/")) {
                return true;
            }
        }
    }
    return false;
}

class DownloadProcessTest : public ::testing::Test {
  protected:
    ~DownloadProcessTest() override {
        fs::remove_all(downloads);
        fs::remove_all(temporary);
    }

    testing::TemporaryContainer container;
    fs::path downloads = testing::temporaryFolder();
    fs::path temporary = testing::temporaryFolder();
    // The host inherits it: where a download would park its body on the way.
    testing::ScopedEnvironment temporaryVariable{"TMPDIR", temporary.string()};
};

TEST_F(DownloadProcessTest, AHostKilledMidTransferLeavesNoFileBehind) {
    const testing::ToolRun chosen =
        testing::runTool({QUILLORCHARD_TOOL_PATH, "set-downloads-folder", downloads.string()});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.errors;
    const testing::LoopbackServer server("test_server.py");
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    const Json details = {{"url", server.url("/chunks?n=200&size=4096&delay=0.05")},
                          {"filename", "slow.bin"}};
    const Json reply = host.request({{"method", "download"}, {"id", "k1"}, {"details", details}}).get();
    EXPECT_EQ(reply["message"], (Json{{"result", {{"id", "k1"}}}}));

    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // Checks every 20 ms, and stops at the first open file under either folder or after 10 s.
    while (!holdsFileIn(host.pid(), {downloads, temporary}) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(holdsFileIn(host.pid(), {downloads, temporary})) << "the transfer never began";
    // A short pause so that part of the body is written before the kill, not just an empty file
    // created.
    std::this_thread::sleep_for(200ms);
    // SIGKILL cannot be caught, so the host runs none of its own cleanup; the two empty-folder
    // checks below must hold without it.
    ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
    EXPECT_TRUE(host.waitForExit(10s));

    EXPECT_EQ(entriesOf(downloads), std::set<std::string>{});
    EXPECT_EQ(entriesOf(temporary), std::set<std::string>{});
}

}  // namespace
}  // namespace quillorchard
