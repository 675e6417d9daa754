/*
 * Drives the app's settings screen in a real GTK window and web view. The fixture injects a
 * presenter, so each document picker the controller opens is recorded with its start folder
 * instead of being shown. It waits until the page shows its platform, then clears the logs. Tests
 * run scripts through pageValue and post messages the way the page's buttons do. They answer the
 * recorded pickers themselves, then check the bookmark file, where a host puts downloads, what the
 * page shows, and the log. Folders made by folder() are removed in teardown.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ViewController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "shared/SharedUtilities.hpp"
#include "tests/app/GtkTestSupport.hpp"
#include "tests/unit/support/Fixtures.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"
#include "tools/EventPoller.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::temporaryFolder;
using namespace std::chrono_literals;
using testing::spinUntil;

// The status text the page must show when no handler opens the settings URL.
constexpr const char* noSettingsHandler = "Nothing on this desktop opens the extension settings.";

// Lists every captured record, one per line, for the failure message when the page never loads.
std::string describe(const std::vector<LogRecord>& records) {
    std::string text;
    for (const LogRecord& record : records) {
        text += record.category + ": " + renderMessage(record, true) + "\n";
    }
    return text;
}

// What the picker was opened with; the test decides the answer.
struct PresentedPicker {
    // Kept so the test can answer it later with didPick or wasCancelled.
    std::shared_ptr<ui::DocumentPickerViewController> picker;
    // Taken when the picker is presented, because a later pick changes the stored choice this
    // value came from.
    std::optional<URL> directoryURL;
};

// The app's settings screen in a window, as the scene shows it, with the picker injected.
class SettingsScreenTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Captures this fixture, so teardown resets the presenter before the fixture goes away.
        ui::DocumentPickerViewController::setPresenter(
            [this](std::shared_ptr<ui::DocumentPickerViewController> picker, GtkWindow*) {
                presented.push_back({picker, picker->directoryURL()});
            });
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        ASSERT_TRUE(spinUntil([&] {
            return pageValue("document.documentElement.dataset.platform") == "ios";
        })) << "the page never showed the platform; "
            << describe(records());
        // Cleared so each test sees only the records its own steps made.
        sink->clear();
    }

    void TearDown() override {
        ui::DocumentPickerViewController::setPresenter({});
        LogCapture::TearDown();
        // Runs after LogCapture's teardown, so failures to remove folders are not captured as
        // records.
        for (const auto& folder : folders) {
            fs::remove_all(folder);
        }
    }

    // The script's value in the page; null when the script failed.
    Json pageValue(const std::string& script) {
        // An optional tells a result that has not come yet apart from a null result.
        std::optional<Json> value;
        controller->webView()->evaluateJavaScript(
            script, [&](Result<Json> result) { value = result ? result.value() : Json(); });
        EXPECT_TRUE(spinUntil([&] { return value.has_value(); }));
        // On a timeout the EXPECT above fails and the result is null, the same as for a failed
        // script.
        return value.value_or(Json());
    }

    // Posts as the page's buttons do; returns once every earlier message of the page was handled.
    void postFromPage(const std::string& bodyScript) {
        // The script ends in true so that it yields a plain value whatever postMessage returns.
        pageValue("window.webkit.messageHandlers.controller.postMessage(" + bodyScript + "); true");
        pageValue("true");
    }

    // Remembered so teardown can remove it.
    fs::path folder() { return folders.emplace_back(temporaryFolder()); }

    testing::TemporaryContainer container;
    std::vector<fs::path> folders;
    std::vector<PresentedPicker> presented;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    ui::Window window{"Quillorchard"};
};

TEST_F(SettingsScreenTest, ThePageIsToldItsPlatformAfterEveryNavigation) {
    // The page enables the folder button once loading is done.
    EXPECT_EQ(pageValue("document.getElementById('select-downloads-folder').disabled"), false);
    // A marker on the window object; a reload makes a new window object, so the marker reads
    // undefined there.
    pageValue("window.previousDocument = true");
    controller->webView()->reload();
    // A fresh document that was told the platform again.
    EXPECT_TRUE(spinUntil([&] {
        return pageValue(
                   "window.previousDocument === undefined && document.documentElement.dataset.platform") ==
               "ios";
    }));
}

TEST_F(SettingsScreenTest, ThePageReadsItsOwnFolderAndNothingOutside) {
    const fs::path outside = folder();
    std::ofstream(outside / "outside.js") << "window.outsideRan = true;";
    // Dumped as a JSON string, so the URL goes into the script below as a quoted literal.
    const std::string outsideURL = Json(URL::fileURL(outside / "outside.js").absoluteString()).dump();
    // Each attempt records whether it got through; the test waits for all of them.
    pageValue(
        "window.attempts = {};"
        "for (const [name, source] of [['inside', 'Main.js'], ['outside', " +
        outsideURL +
        "]]) {"
        "  const script = document.createElement('script'); script.src = source;"
        "  script.onload = () => attempts[name] = 'loaded'; script.onerror = () => attempts[name] = "
        "'blocked';"
        "  document.head.appendChild(script); }"
        "fetch(" +
        outsideURL +
        ").then(r => r.text()).then(() => attempts.fetch = 'read', () => attempts.fetch = 'refused');"
        "true");
    // Three attempts in all: the inside script, the outside script, and the fetch.
    ASSERT_TRUE(spinUntil([&] { return pageValue("Object.keys(attempts).length") == 3; }));
    EXPECT_EQ(pageValue("[attempts.inside, attempts.outside, attempts.fetch]"),
              Json({"loaded", "blocked", "refused"}));
    // The outside script's body never ran.
    EXPECT_EQ(pageValue("window.outsideRan === undefined"), true);
}

TEST_F(SettingsScreenTest, APickedFolderIsWhereTheHostsNextDownloadGoes) {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    EventPoller events(host);
    // On a timeout this gives null, which has no error key; the content checks after each download
    // catch that case.
    auto download = [&] {
        const Json details = {{"url", "data:text/plain;base64,SGVsbG8="}, {"filename", "hello.txt"}};
        host.request({{"method", "download"}, {"id", "app"}, {"details", details}}).get();
        return events.next("download", 30s).value_or(Json());
    };
    const fs::path bookmark = container.root() / "preferences" / "downloads.pref";

    const fs::path first = folder();
    postFromPage("'select-downloads-folder'");
    ASSERT_EQ(presented.size(), 1u);
    // Nothing chosen yet: the picker starts in the container.
    EXPECT_EQ(presented[0].directoryURL, getAppSandboxDirectory());
    // Opening the picker writes nothing; the preferences folder comes only with a pick.
    EXPECT_FALSE(fs::exists(container.root() / "preferences"));
    // A pick of one folder writes the bookmark at once.
    presented[0].picker->didPick({URL::fileURL(first)});
    ASSERT_TRUE(fs::exists(bookmark));
    const auto selected = recordsWithFormat("getDownloadFolder: document picker selected %s");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].level, LogLevel::debug);
    EXPECT_EQ(selected[0].category, "Quillorchard/ViewController");
    EXPECT_EQ(selected[0].arguments, std::vector<std::string>{URL::fileURL(first).absoluteString()});
    EXPECT_FALSE(download().contains("error"));
    EXPECT_EQ(contents(first / "hello.txt"), "Hello");

    // With a choice stored the picker starts there, and a new pick replaces it.
    const fs::path second = folder();
    postFromPage("'select-downloads-folder'");
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1].directoryURL, URL::fileURL(first));
    // With two folders picked, the first one listed becomes the choice, and the download goes
    // there.
    presented[1].picker->didPick({URL::fileURL(second), URL::fileURL(first)});
    EXPECT_FALSE(download().contains("error"));
    EXPECT_EQ(contents(second / "hello.txt"), "Hello");

    // Cancelled, and answered without a folder: the choice stays.
    const std::string stored = contents(bookmark);
    // Cleared so the counts below cover only the cancelled and empty answers.
    sink->clear();
    postFromPage("'select-downloads-folder'");
    postFromPage("'select-downloads-folder'");
    ASSERT_EQ(presented.size(), 4u);
    presented[2].picker->wasCancelled();
    // An answer with no folder logs a failure at info level.
    presented[3].picker->didPick({});
    EXPECT_EQ(recordsWithFormat("getDownloadFolder: document picker cancelled").size(), 1u);
    const auto failed = recordsWithFormat("getDownloadFolder: document picker failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, LogLevel::info);
    EXPECT_EQ(contents(bookmark), stored);

    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(SettingsScreenTest, ThePageShowsTheChosenDownloadsFolder) {
    const auto shown = [&] { return pageValue("document.getElementById('downloads-folder').textContent"); };
    const auto showsAfterReload = [&](const Json& text) {
        pageValue("window.previousDocument = true");
        controller->webView()->reload();
        return spinUntil([&] {
            return pageValue(
                       "window.previousDocument === undefined && "
                       "document.getElementById('downloads-folder').textContent") == text;
        });
    };
    EXPECT_EQ(shown(), "No folder chosen");

    // A name that would break a script it was pasted into unquoted.
    const fs::path picked = folder() / "it's \"ünïcode\" \\ <b>";
    fs::create_directory(picked);
    postFromPage("'select-downloads-folder'");
    ASSERT_EQ(presented.size(), 1u);
    presented[0].picker->didPick({URL::fileURL(picked)});
    // Polled, because the page learns of the choice after the pick returns.
    EXPECT_TRUE(spinUntil([&] { return shown() == picked.string(); })) << shown();
    EXPECT_TRUE(showsAfterReload(picked.string()));

    // Cancelled or failed: the choice and what the page shows stay.
    postFromPage("'select-downloads-folder'");
    postFromPage("'select-downloads-folder'");
    ASSERT_EQ(presented.size(), 3u);
    presented[1].picker->wasCancelled();
    // A folder that does not exist cannot be bookmarked, so the earlier choice stays.
    presented[2].picker->didPick({URL::fileURL(folder() / "missing")});
    // One more round trip, so both answers are handled before the page is read.
    pageValue("true");
    EXPECT_EQ(shown(), picked.string());

    // Gone from under the app: nothing to show.
    fs::remove(container.root() / "preferences" / "downloads.pref");
    EXPECT_TRUE(showsAfterReload("No folder chosen"));
}

TEST_F(SettingsScreenTest, OtherMessagesDoNothingAndLogNothing) {
    // These differ from the two known messages by type, case, wrapping, or being null or empty;
    // none of them opens a picker or logs.
    for (const std::string body :
         {"42", "({action: 'select-downloads-folder'})", "'Open-Preferences'", "'SELECT-DOWNLOADS-FOLDER'",
          "['select-downloads-folder']", "null", "''"}) {
        SCOPED_TRACE(body);
        postFromPage(body);
        EXPECT_TRUE(presented.empty());
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(SettingsScreenTest, OpenPreferencesGoesToTheSchemesHandlerWhenThereIsOne) {
    const fs::path desktop = getenv("QUILLORCHARD_TEST_DESKTOP");
    const fs::path opened = desktop / "opened";
    const URL settings = *URL::parse("App-prefs:Safari&path=WEB_EXTENSIONS");

    const auto status = [&] { return pageValue("document.getElementById('status').textContent"); };
    // Precondition: no handler for the scheme is installed yet.
    ASSERT_FALSE(ui::Application::shared().canOpenURL(settings));
    EXPECT_EQ(status(), "Ready.");
    postFromPage("'open-preferences'");
    EXPECT_TRUE(spinUntil([&] { return status() == noSettingsHandler; })) << status();
    EXPECT_TRUE(records().empty());

    const fs::path handler = desktop / "settings-handler";
    // The script writes the URL to a .part file and then renames it, so once the opened file
    // exists its contents are complete.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part'\nmv '"
                           << opened.string() << ".part' '" << opened.string() << "'\n";
    // Makes the handler runnable by its owner.
    fs::permissions(handler, fs::perms::owner_all);
    // Put in the data and config folders that main made the XDG folders, so GIO finds the handler
    // and takes it as the scheme's default.
    std::ofstream(desktop / "data" / "applications" / "settings-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Settings\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/app-prefs;\nNoDisplay=true\n";
    std::ofstream(desktop / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/app-prefs=settings-handler.desktop\n";
    // GIO notices new desktop files through a folder monitor.
    ASSERT_TRUE(spinUntil([&] { return ui::Application::shared().canOpenURL(settings); }));
    postFromPage("'open-preferences'");
    ASSERT_TRUE(spinUntil([&] { return fs::exists(opened); }));
    EXPECT_EQ(contents(opened), settings.absoluteString());
    // With a handler present the status stays as it was and shows no error.
    EXPECT_EQ(status(), "Ready.");
    // Neither opening, with or without a handler, logs anything.
    EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace quillorchard
