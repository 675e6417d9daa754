/*
 * Runs the tool's install and uninstall commands and checks which manifest file each writes, its
 * JSON and its mode, and the errors for refused ids, browsers and folders. Per-user runs set HOME
 * to a private temporary folder, and --system runs set DESTDIR to a staged root. The fixture
 * creates that home with mkdtemp and removes it on teardown. tool() runs the command through env
 * with that HOME and with XDG_CONFIG_HOME unset, so the per-user paths come out under it.
 * filesUnder lists every entry below a root that is not a folder, sorted, so a test can assert
 * that a refused command wrote nothing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/values/Json.hpp"
#include "tests/e2e/support/ToolRun.hpp"
#include "tests/unit/support/TestFiles.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;

using testing::contents;
using testing::ToolRun;

// Every file under the folder, relative to it.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are left out, so parent folders created without a file in them do not show up
        // here.
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    // Directory iteration order is unspecified, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    return files;
}

class InstallCommandTest : public ::testing::Test {
  protected:
    InstallCommandTest() {
        std::string pattern = (fs::temp_directory_path() / "quillorchard-install-XXXXXX").string();
        // mkdtemp fills in the six X characters in place and creates the folder with owner-only
        // access, so each test gets its own home.
        home = mkdtemp(pattern.data());
    }
    ~InstallCommandTest() override { fs::remove_all(home); }

    // The tool as a user runs it, with the temporary folder as home and no XDG_CONFIG_HOME.
    ToolRun tool(const std::vector<std::string>& arguments) {
        // env -u removes XDG_CONFIG_HOME, so the per-user paths fall back under HOME, matching the
        // ".config/..." folders expected below.
        std::vector<std::string> command = {"/usr/bin/env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string(),
                                            QUILLORCHARD_TOOL_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::runTool(command);
    }

    fs::path home;
};

TEST_F(InstallCommandTest, WritesTheManifestWhereEachBrowserLooks) {
    const std::string chromiumId = "abcdefghijklmnopabcdefghijklmnop";
    // Profile folders that the browsers made.
    fs::create_directory(home / "profile");
    fs::create_directory(home / "other");
    const Json chromiumOrigins = {{"allowed_origins", {"chrome-extension://" + chromiumId + "/"}}};
    struct Case {
        std::vector<std::string> arguments;
        std::string manifest;
        Json allowed;
    };
    // --user-data-dir moves the manifest into NativeMessagingHosts inside that profile folder
    // instead of the default config folder.
    const Case cases[] = {
        {{"--browser", "chromium", "--extension-id", chromiumId},
         ".config/chromium/NativeMessagingHosts",
         chromiumOrigins},
        {{"--browser", "chrome", "--extension-id", chromiumId},
         ".config/google-chrome/NativeMessagingHosts",
         chromiumOrigins},
        {{"--browser", "chromium", "--extension-id", chromiumId, "--user-data-dir",
          (home / "profile").string()},
         "profile/NativeMessagingHosts",
         chromiumOrigins},
        {{"--browser", "chrome", "--extension-id", chromiumId, "--user-data-dir", (home / "other").string()},
         "other/NativeMessagingHosts",
         chromiumOrigins},
        {{"--browser", "firefox", "--extension-id", "tests@quillorchard.org"},
         ".mozilla/native-messaging-hosts",
         {{"allowed_extensions", {"tests@quillorchard.org"}}}},
        {{"--browser", "firefox", "--extension-id", "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"},
         ".mozilla/native-messaging-hosts",
         {{"allowed_extensions", {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest + " " + c.allowed.dump());
        std::vector<std::string> arguments = {"install"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const fs::path path = home / c.manifest / "org.quillorchard.extension.json";
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "Installed " + path.string() + "\n");
        Json expected = {{"name", "org.quillorchard.extension"},
                         {"description", "Quillorchard"},
                         {"path", fs::canonical(QUILLORCHARD_HOST_PATH).string()},
                         {"type", "stdio"}};
        // update adds the case's allow-list key to the four fixed fields.
        expected.update(c.allowed);
        EXPECT_EQ(Json::parse(contents(path), nullptr, false), expected);
        // Mode 0644: the owner may read and write, group and others may only read.
        EXPECT_EQ(
            fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
}

TEST_F(InstallCommandTest, RefusesWhatNoBrowserWouldAccept) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    // A refused id exits with 1 and a hint on the expected form. An unknown browser or a missing
    // --extension-id is an argument error, 2.
    const Case cases[] = {
        {{"--browser", "chromium", "--extension-id", "abcdefghijklmnopabcdefghijklmnoq"},
         1,
         "32 letters from a to p"},
        {{"--browser", "chrome", "--extension-id", "abcdefghijklmnopabcdefghijklmno"},
         1,
         "32 letters from a to p"},
        {{"--browser", "chromium", "--extension-id", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"},
         1,
         "32 letters from a to p"},
        {{"--browser", "chromium", "--extension-id", "tests@quillorchard.org"}, 1, "32 letters from a to p"},
        {{"--browser", "firefox", "--extension-id", "abcdefghijklmnopabcdefghijklmnop"}, 1, "name@domain"},
        {{"--browser", "firefox", "--extension-id", "tests@"}, 1, "name@domain"},
        {{"--browser", "firefox", "--extension-id", "{0f1e2d3c-4b5a-6978-8796}"}, 1, "name@domain"},
        {{"--browser", "firefox", "--extension-id", "../../x@y"}, 1, "name@domain"},
        {{"--browser", "firefox", "--extension-id", "a@b", "--user-data-dir", "profile"},
         1,
         "Chromium and Chrome only"},
        {{"--browser", "opera", "--extension-id", "a@b"}, 2, "opera not in"},
        {{"--browser", "chromium"}, 2, "--extension-id is required"},
    };
    for (const Case& c : cases) {
        // Both parts come from arguments, so the last case, which has no id, is traced by its
        // browser name.
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        std::vector<std::string> arguments = {"install"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
        // After every refusal the home still holds no files at all.
        EXPECT_EQ(filesUnder(home), std::vector<std::string>{});
    }
}

TEST_F(InstallCommandTest, RefusesAProfileFolderThatIsNotThere) {
    { std::ofstream file(home / "file"); }
    // A misspelt folder, a plain file, and a path under a folder that does not exist.
    for (const fs::path& folder : {home / "profle", home / "file", home / "profle" / "nested"}) {
        SCOPED_TRACE(folder);
        const ToolRun run = tool({"install", "--browser", "chromium", "--extension-id",
                                  "abcdefghijklmnopabcdefghijklmnop", "--user-data-dir", folder.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "quillorchard install: no such folder: " + folder.string() + "\n");
        // Only the file made above remains: the refused install created nothing, not even a parent
        // folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
    }
}

TEST_F(InstallCommandTest, ReplacesAndRemovesOnlyItsOwnManifest) {
    const fs::path folder = home / ".mozilla/native-messaging-hosts";
    fs::create_directories(folder);
    // Another host's manifest in the same folder, which must survive both the install and the
    // uninstall.
    std::ofstream(folder / "org.other.host.json") << "{\"name\":\"org.other.host\"}";

    ASSERT_EQ(tool({"install", "--browser", "firefox", "--extension-id", "first@quillorchard.org"}).exitCode,
              0);
    // The second install overwrites the first manifest rather than adding another file; only the
    // second id is listed.
    ASSERT_EQ(tool({"install", "--browser", "firefox", "--extension-id", "second@quillorchard.org"}).exitCode,
              0);
    EXPECT_EQ(filesUnder(home),
              (std::vector<std::string>{".mozilla/native-messaging-hosts/org.other.host.json",
                                        ".mozilla/native-messaging-hosts/org.quillorchard.extension.json"}));
    const Json manifest = Json::parse(contents(folder / "org.quillorchard.extension.json"), nullptr, false);
    EXPECT_EQ(manifest["allowed_extensions"], Json::array({"second@quillorchard.org"}));

    const ToolRun removed = tool({"uninstall", "--browser", "firefox"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, "Removed " + (folder / "org.quillorchard.extension.json").string() + "\n");
    EXPECT_EQ(filesUnder(home),
              std::vector<std::string>{".mozilla/native-messaging-hosts/org.other.host.json"});
    EXPECT_EQ(contents(folder / "org.other.host.json"), "{\"name\":\"org.other.host\"}");

    // Uninstalling again is no error: exit 0, with a note that nothing is installed there.
    const ToolRun again = tool({"uninstall", "--browser", "firefox"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output,
              "Nothing installed at " + (folder / "org.quillorchard.extension.json").string() + "\n");
}

TEST_F(InstallCommandTest, SystemWideManifestsGoWhereBrowsersLookForAllUsers) {
    // A staged root holding the host where the package puts it, as a packager's DESTDIR does.
    const fs::path stage = home / "stage";
    fs::create_directories(stage / "usr/bin");
    // The host is copied into the stage, because --system checks the host path below DESTDIR.
    fs::copy_file(QUILLORCHARD_HOST_PATH, stage / "usr/bin/Quillorchard_Extension");
    const auto staged = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/env", "DESTDIR=" + stage.string(),
                                            QUILLORCHARD_TOOL_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::runTool(command);
    };
    const std::string first = "abcdefghijklmnopabcdefghijklmnop";
    const std::string second = "ponmlkjihgfedcbaponmlkjihgfedcba";
    struct Case {
        std::string browser;
        std::vector<std::string> ids;
        std::string folder;
        Json allowed;
    };
    const Case cases[] = {
        {"chromium",
         {first, second},
         "etc/chromium/native-messaging-hosts",
         {{"allowed_origins", {"chrome-extension://" + first + "/", "chrome-extension://" + second + "/"}}}},
        {"chrome",
         {first},
         "etc/opt/chrome/native-messaging-hosts",
         {{"allowed_origins", {"chrome-extension://" + first + "/"}}}},
        {"firefox",
         {"tests@quillorchard.org", "other@quillorchard.org"},
         "usr/lib/mozilla/native-messaging-hosts",
         {{"allowed_extensions", {"tests@quillorchard.org", "other@quillorchard.org"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser);
        // --host names the host as it will be after installation; the manifest records that path
        // without the stage prefix.
        std::vector<std::string> arguments = {"install", "--system", "--browser",
                                              c.browser, "--host",   "/usr/bin/Quillorchard_Extension"};
        // Each repeated --extension-id adds one entry to the allow-list, in the order given.
        for (const std::string& id : c.ids) {
            arguments.insert(arguments.end(), {"--extension-id", id});
        }
        const fs::path path = stage / c.folder / "org.quillorchard.extension.json";
        const ToolRun run = staged(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "Installed " + path.string() + "\n");
        Json expected = {{"name", "org.quillorchard.extension"},
                         {"description", "Quillorchard"},
                         {"path", "/usr/bin/Quillorchard_Extension"},
                         {"type", "stdio"}};
        expected.update(c.allowed);
        EXPECT_EQ(Json::parse(contents(path), nullptr, false), expected);

        const ToolRun removed = staged({"uninstall", "--system", "--browser", c.browser});
        EXPECT_EQ(removed.exitCode, 0) << removed.errors;
        EXPECT_EQ(removed.output, "Removed " + path.string() + "\n");
        EXPECT_FALSE(fs::exists(path));
    }

    // The host must be where the manifest says, and one bad id of several refuses them all.
    const ToolRun noHost = staged({"install", "--system", "--browser", "chromium", "--extension-id", first,
                                   "--host", "/usr/local/bin/Quillorchard_Extension"});
    EXPECT_EQ(noHost.exitCode, 1);
    EXPECT_NE(noHost.errors.find("no host program at /usr/local/bin/Quillorchard_Extension"),
              std::string::npos)
        << noHost.errors;
    const ToolRun badId =
        staged({"install", "--system", "--browser", "chromium", "--extension-id", first, "--extension-id",
                "tests@quillorchard.org", "--host", "/usr/bin/Quillorchard_Extension"});
    EXPECT_EQ(badId.exitCode, 1);
    EXPECT_NE(badId.errors.find("tests@quillorchard.org: a Chromium or Chrome extension id"),
              std::string::npos)
        << badId.errors;
    // --system with --user-data-dir is an argument error, exit 2.
    const ToolRun both =
        staged({"uninstall", "--system", "--browser", "chromium", "--user-data-dir", "profile"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.errors.find("excludes"), std::string::npos) << both.errors;
    // Only the staged host remains: each install was removed again, and no refused command left a
    // file.
    EXPECT_EQ(filesUnder(stage), std::vector<std::string>{"usr/bin/Quillorchard_Extension"});
}

TEST_F(InstallCommandTest, FailsClearlyWhenTheFolderCannotBeWritten) {
    // A file where the folder should be.
    std::ofstream(home / ".mozilla") << "";
    const ToolRun run = tool({"install", "--browser", "firefox", "--extension-id", "a@quillorchard.org"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("quillorchard install: could not create"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace quillorchard
