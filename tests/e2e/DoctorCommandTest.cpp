/*
 * Runs the command-line tool's doctor command with a fresh temporary home that holds a Downloads
 * folder, and checks its report row by row. MockNotificationServer starts the dbusmock
 * notification daemon with the given capabilities and waits up to 10 s for its bus name. Its
 * destructor stops the daemon and waits for the name to go, so the next test's server can claim
 * it. setUpEverything registers Chromium and sets the downloads folder through the tool itself.
 * row finds a check's line by its name followed by two spaces. Each test compares the exit code
 * and the text of chosen rows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/Subprocess.hpp"
#include "tests/e2e/support/ToolRun.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Thirty-two letters from a to p, the form the manifest check requires of an extension id.
const std::string chromiumId = "abcdefghijklmnopabcdefghijklmnop";

// python3-dbusmock's notification daemon on the test's session bus, with the given capabilities.
class MockNotificationServer {
  public:
    // The capabilities string goes into the daemon's JSON parameters as is, for example "actions
    // body".
    explicit MockNotificationServer(const std::string& capabilities) {
        auto server = Subprocess::spawn(
            {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "--parameters",
             R"({"capabilities": ")" + capabilities + R"("})"},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
        // A failed spawn leaves server_ empty; the wait below then runs out and isRunning stays
        // false, which the tests check.
        if (server) {
            server_.emplace(std::move(*server));
        }
        // Polls every 20 ms for up to 10 s until the daemon owns its name.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!isRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ~MockNotificationServer() {
        if (server_) {
            server_->kill(SIGTERM);
            server_->wait();
        }
        // Waits for the name to be released, so the next daemon does not find it still owned.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (isRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }

    bool isRunning() {
        bool hasOwner = false;
        auto bus = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string("org.freedesktop.Notifications"))
            .storeResultsTo(hasOwner);
        return hasOwner;
    }

    // Replaces CloseNotification by one that closes without a word, as a server that never says so.
    void closeSilently() {
        auto mock = sdbus::createProxy(*connection_, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications");
        // The in-signature u takes the notification id; the empty out-signature and empty code
        // make the call return nothing.
        mock->callMethod("AddMethod")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(std::string("org.freedesktop.Notifications"), std::string("CloseNotification"),
                           std::string("u"), std::string(""), std::string(""));
    }

  private:
    // Each server has its own session-bus connection for the checks and the mock calls.
    std::unique_ptr<sdbus::IConnection> connection_ = sdbus::createSessionBusConnection();
    std::optional<Subprocess> server_;
};

class DoctorCommandTest : public ::testing::Test {
  protected:
    // mkdtemp makes a uniquely named folder; Downloads gives set-downloads-folder a folder that
    // exists.
    DoctorCommandTest() {
        std::string pattern = (fs::temp_directory_path() / "quillorchard-doctor-XXXXXX").string();
        home = mkdtemp(pattern.data());
        fs::create_directory(home / "Downloads");
    }
    ~DoctorCommandTest() override { fs::remove_all(home); }

    // The tool with the temporary folder as home, the given display and bus variables, and nothing else
    // of the caller's desktop.
    testing::ToolRun tool(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& variables) {
        // env -u drops the caller's XDG and display variables, and HOME points at the temporary
        // folder. The test's variables come after, so they can add to or override these.
        // DBUS_SESSION_BUS_ADDRESS is not dropped, so the tool uses the test's bus unless a test
        // sets it.
        std::vector<std::string> command = {"/usr/bin/env",    "-u",
                                            "XDG_CONFIG_HOME", "-u",
                                            "XDG_DATA_HOME",   "-u",
                                            "DISPLAY",         "-u",
                                            "WAYLAND_DISPLAY", "HOME=" + home.string()};
        command.insert(command.end(), variables.begin(), variables.end());
        command.push_back(QUILLORCHARD_TOOL_PATH);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::runTool(command);
    }

    testing::ToolRun doctor(const std::vector<std::string>& variables = {}) {
        return tool({"doctor"}, variables);
    }

    // Everything a feature needs: a Chromium registration, a downloads folder and a display.
    void setUpEverything() {
        // A failed ASSERT here returns only from this helper, and the calling test goes on.
        ASSERT_EQ(tool({"install", "--browser", "chromium", "--extension-id", chromiumId}, {}).exitCode, 0);
        ASSERT_EQ(tool({"set-downloads-folder", (home / "Downloads").string()}, {}).exitCode, 0);
    }

    fs::path chromiumManifest() const {
        return home / ".config/chromium/NativeMessagingHosts/org.quillorchard.extension.json";
    }

    fs::path home;
};

// The row of one check: its status and detail, or empty when the check is missing.
std::string row(const std::string& output, const std::string& check) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The two spaces end the name, so a check never matches a longer check name that starts
        // with it. The returned text starts with those spaces.
        if (line.starts_with(check + "  ")) {
            return line.substr(check.size());
        }
    }
    return "";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DoctorCommandTest, ABareMachineFailsEachCheckAndSaysHowToFixIt) {
    // A bus address with no socket behind it, and no display, makes the bus, notification and
    // clipboard checks fail.
    const testing::ToolRun run = doctor({"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    EXPECT_EQ(run.exitCode, 1);
    // The Chromium manifest alone is only absent, but the manifests summary fails because no
    // browser is registered; the container check still passes.
    const std::pair<std::string, std::string> expected[] = {
        {"chromium manifest", "absent"}, {"manifests", "FAILED"},   {"container", "ok"},
        {"downloads folder", "FAILED"},  {"session bus", "FAILED"}, {"notification server", "FAILED"},
        {"clipboard", "FAILED"},
    };
    for (const auto& [check, status] : expected) {
        EXPECT_TRUE(has(row(run.output, check), status)) << check << "\n" << run.output;
    }
    // Without a bus, the service check can only warn.
    EXPECT_TRUE(has(row(run.output, "notification service"), "warning  no session bus")) << run.output;
    EXPECT_TRUE(has(run.output, "note: install the app with its D-Bus service file")) << run.output;
    EXPECT_TRUE(has(run.output, "fix: run `quillorchard set-downloads-folder DIR`")) << run.output;
    EXPECT_TRUE(has(run.output, "fix: run `quillorchard install --browser BROWSER")) << run.output;
}

TEST_F(DoctorCommandTest, AMachineWithEveryPiecePasses) {
    setUpEverything();
    // Capabilities as the daemon takes them; the report lists them as "actions, body".
    MockNotificationServer server("actions body");
    ASSERT_TRUE(server.isRunning());
    // A display is given so that the clipboard check finds X11.
    const testing::ToolRun run = doctor({"DISPLAY=:99"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(has(row(run.output, "chromium manifest"), "ok")) << run.output;
    EXPECT_TRUE(has(row(run.output, "downloads folder"), (home / "Downloads").string())) << run.output;
    EXPECT_TRUE(has(row(run.output, "notification server"),
                    "mock-notify 1.0 (test vendor); capabilities: actions, body"))
        << run.output;
    EXPECT_TRUE(has(row(run.output, "notification answers"), "to every process")) << run.output;
    // The test's bus reads the build's service files.
    EXPECT_TRUE(
        has(row(run.output, "notification service"), "ok       the session bus runs or starts the app"))
        << run.output;
    EXPECT_TRUE(has(row(run.output, "clipboard"), "X11")) << run.output;
    EXPECT_FALSE(has(run.output, "FAILED")) << run.output;
}

TEST_F(DoctorCommandTest, ABrokenManifestFailsWithItsReason) {
    setUpEverything();
    MockNotificationServer server("actions body");
    // Bad JSON, a host that cannot be run, a bad extension id, and a wrong name, each paired with
    // the reason it must report.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "not valid JSON"},
        {R"({"name": "org.quillorchard.extension", "type": "stdio", "path": "/nonexistent/host",
             "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
         "the host /nonexistent/host does not exist or cannot be run"},
        {R"({"name": "org.quillorchard.extension", "type": "stdio", "path": "/bin/true",
             "allowed_origins": ["chrome-extension://NOT-AN-ID/"]})",
         "32 letters from a to p"},
        {R"({"name": "other", "type": "stdio", "path": "/bin/true", "allowed_origins": []})",
         "its name is not org.quillorchard.extension"},
    };
    for (const auto& [manifest, reason] : cases) {
        // Each case overwrites the manifest that setUpEverything installed.
        std::ofstream(chromiumManifest()) << manifest;
        const testing::ToolRun run = doctor({"DISPLAY=:99"});
        EXPECT_EQ(run.exitCode, 1) << manifest;
        EXPECT_TRUE(has(row(run.output, "chromium manifest"), "FAILED")) << run.output;
        EXPECT_TRUE(has(row(run.output, "chromium manifest"), reason)) << run.output;
        EXPECT_TRUE(has(run.output, "fix: run `quillorchard install --browser chromium")) << run.output;
    }
}

TEST_F(DoctorCommandTest, AChosenFolderThatWentAwayFails) {
    setUpEverything();
    MockNotificationServer server("actions body");
    // The chosen folder is empty, so fs::remove deletes it and leaves the stored choice pointing
    // at nothing.
    fs::remove(home / "Downloads");
    const testing::ToolRun run = doctor({"DISPLAY=:99"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(has(row(run.output, "downloads folder"), "FAILED")) << run.output;
}

TEST_F(DoctorCommandTest, WarnsOfServersWhoseAnswersMayNotArrive) {
    setUpEverything();
    // A server without the actions capability, whose close never reports, gets only warnings, so
    // the exit code stays 0.
    MockNotificationServer server("body");
    server.closeSilently();
    const testing::ToolRun run = doctor({"DISPLAY=:99"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(has(row(run.output, "notification server"), "warning")) << run.output;
    EXPECT_TRUE(has(row(run.output, "notification answers"), "warning")) << run.output;
    EXPECT_TRUE(has(row(run.output, "notification answers"), "no close signal")) << run.output;
}

}  // namespace
}  // namespace quillorchard
