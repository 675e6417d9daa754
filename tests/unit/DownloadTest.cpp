/*
 * Drives the download method end to end. Each test builds a message and hands it to the extension
 * handler through a RecordingContext. It then checks both the immediate reply, which only
 * acknowledges the id, and the single download event that is queued. The fixture points the
 * downloads bookmark in preferences at a fresh temporary folder before each test, and removes that
 * folder afterwards. It takes any queued events on both sides so that no test sees another test's
 * events. The cases cover collision numbering, data URL decoding, names that escape the folder,
 * filesystem errors, missing bookmarks, changing the folder and malformed messages.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "extension/SafariWebExtensionHandler.hpp"
#include "shared/SharedUtilities.hpp"
#include "support/Fixtures.hpp"
#include "support/QueuedEvents.hpp"
#include "support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"

namespace quillorchard {
namespace {

using testing::RecordingContext;
using namespace std::string_literals;
namespace fs = std::filesystem;
using testing::contents;
using testing::temporaryFolder;

// The DataURLPayload table pairs this URL with the bytes Hello. Most cases below download it and
// compare the written file to that text.
constexpr const char* hello = "data:text/plain;base64,SGVsbG8=";

// Every file below the folder, as paths relative to it.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> files;
    // The iterator descends into subfolders. Directories, and symlinks to directories, are
    // skipped, so the set lists files only, relative to the folder: downloads/sub/report.pdf
    // becomes sub/report.pdf.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

// The id is always d1, which failed and saved repeat. The filename key is set only when one is
// given, so the handler's fallback for a missing name can be tested.
Json downloadMessage(const std::string& url, std::optional<std::string> filename = std::nullopt) {
    Json details = {{"url", url}};
    if (filename) {
        details["filename"] = *filename;
    }
    return {{"method", "download"}, {"id", "d1"}, {"details", details}};
}

class DownloadTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Events left by an earlier test would break the one-event check in download.
        testing::takeQueuedEvents();
        chooseFolder(downloads);
    }
    void TearDown() override {
        testing::takeQueuedEvents();
        fs::remove_all(downloads);
        LogCapture::TearDown();
    }

    static void chooseFolder(const fs::path& folder) {
        // The bookmark file lives under preferences, so that folder must exist first. The ASSERT
        // only ends this helper, and the test then fails through the recorded failure.
        ensureFolderInAppSandboxDirectoryExists("preferences");
        ASSERT_TRUE(createBookmark(URL::fileURL(folder), "preferences/downloads.pref"));
    }

    // The reply to the message, and the events it queued.
    std::pair<std::optional<Json>, std::vector<Json>> send(const Json& message) {
        const RecordingContext request = RecordingContext::withMessage(message);
        // The reply and the events are read as soon as beginRequest returns, with no drain of the
        // main queue. These tests therefore need the handler to reply and queue its event before
        // it returns.
        SafariWebExtensionHandler().beginRequest(request.context());
        return {request.reply(), testing::takeQueuedEvents()};
    }

    // The one "download" event the message gave.
    Json download(const std::string& url, std::optional<std::string> filename = std::nullopt) {
        auto [reply, events] = send(downloadMessage(url, std::move(filename)));
        // The reply only echoes the id. Success or failure travels in the queued event instead.
        EXPECT_EQ(reply, (Json{{"result", {{"id", "d1"}}}}));
        EXPECT_EQ(events.size(), 1u);
        // An empty Json stands in when no event arrived, so the caller's comparison fails instead
        // of calling front on an empty vector.
        return events.empty() ? Json() : events.front();
    }

    static Json failed(const std::string& url, const std::string& error) {
        return {{"eventName", "download"}, {"id", "d1"}, {"url", url}, {"error", error}};
    }
    static Json saved(const std::string& url, const std::string& filename) {
        return {{"eventName", "download"}, {"id", "d1"}, {"url", url}, {"filename", filename}};
    }

    // Supplies the container root that holds preferences/downloads.pref, which the missing-folder
    // test rewrites.
    testing::TemporaryContainer container;
    // Each fixture instance gets its own folder, and TearDown removes it.
    fs::path downloads = temporaryFolder();
};

TEST_F(DownloadTest, ATakenNameIsNumberedBeforeItsExtensionInTheDownloadsFolder) {
    struct Case {
        std::string filename;
        std::set<std::string> existing;
        std::string saved;
    };
    // Numbering goes before the last extension only, so archive.tar.gz becomes archive.tar (1).gz.
    // A leading dot does not start an extension, so .profile becomes .profile (1). A taken name in
    // a subfolder is numbered at the top of the folder: sub/report.pdf becomes report (1).pdf, or
    // report (2).pdf when that one is taken too.
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {"notes", {"notes", "notes (1)"}, "notes (2)"},
        {".profile", {".profile"}, ".profile (1)"},
        {"sub/report.pdf", {}, "sub/report.pdf"},
        {"sub/deeper/report.pdf", {}, "sub/deeper/report.pdf"},
        {"sub/report.pdf", {"sub/report.pdf"}, "report (1).pdf"},
        {"sub/report.pdf", {"sub/report.pdf", "report (1).pdf"}, "report (2).pdf"},
        {"résumé.pdf", {"résumé.pdf"}, "résumé (1).pdf"},
        {"数据.tar.gz", {"数据.tar.gz"}, "数据.tar (1).gz"},
        {"cafe\u0301.txt", {"cafe\u0301.txt"}, "cafe\u0301 (1).txt"},
        {"./a//b.txt", {}, "a/b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        // Each case starts from an empty folder, which is chosen again after it is recreated, so
        // files from earlier cases cannot cause numbering.
        fs::remove_all(downloads);
        fs::create_directory(downloads);
        chooseFolder(downloads);
        for (const std::string& name : c.existing) {
            // Existing names may lie in subfolders, which must exist before the file can be
            // written.
            fs::create_directories((downloads / name).parent_path());
            std::ofstream(downloads / name) << "existing";
        }
        EXPECT_EQ(download(hello, c.filename), saved(hello, c.saved));
        // Exactly one file is added, and every file that existed keeps its contents, so a download
        // never overwrites.
        std::set<std::string> expected = c.existing;
        expected.insert(c.saved);
        EXPECT_EQ(filesIn(downloads), expected);
        EXPECT_EQ(contents(downloads / c.saved), "Hello");
        for (const std::string& name : c.existing) {
            EXPECT_EQ(contents(downloads / name), "existing");
        }
    }
}

TEST_F(DownloadTest, DataURLsAreWrittenAtOnceOrRefused) {
    struct Case {
        std::string url;
        std::optional<std::string> written;
    };
    // A payload is either decoded and written in full or refused. Both base64 failures and a
    // header with no comma give invalid data URL.
    const Case cases[] = {
        {hello, "Hello"},
        {"data:;BASE64,aGk=", "hi"},
        {"data:text/plain,test", "test"},
        {"data:,Hello%2C%20World", "Hello, World"},
        {"data:text/plain;charset=utf-8,%E2%9C%93", "\xE2\x9C\x93"},
        {"data:,Hello,World", "Hello,World"},
        {"data:text/plain;base64,SGVs,bG8=", std::nullopt},
        {"data:text/plain;base64,!!!", std::nullopt},
        {"data:text/plain;base64", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Removing the file first lets a refusal be checked by its absence, and keeps a success
        // from being numbered to file (1).txt.
        fs::remove(downloads / "file.txt");
        const Json event = download(c.url, "file.txt");
        if (c.written) {
            EXPECT_EQ(event, saved(c.url, "file.txt"));
            EXPECT_EQ(contents(downloads / "file.txt"), *c.written);
        } else {
            EXPECT_EQ(event, failed(c.url, "loadFileAsync: invalid data URL"));
            EXPECT_FALSE(fs::exists(downloads / "file.txt"));
        }
    }
    // The first save is logged at debug level with the written file's URL as its argument.
    const auto saves = recordsWithFormat("loadFileAsync: new file saved: %s");
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.front().level, LogLevel::debug);
    EXPECT_EQ(saves.front().category, "Quillorchard_Extension/ExtensionUtilities");
    EXPECT_EQ(saves.front().arguments.front(), URL::fileURL(downloads / "file.txt").absoluteString());
    // One downloading line per case, refused URLs included, shows that the line is logged before
    // the payload is decoded.
    EXPECT_EQ(recordsWithFormat("loadFileAsync: downloading file from URL: %s").size(), std::size(cases));
}

TEST_F(DownloadTest, NamesThatLeaveTheDownloadsFolderAreRefusedAndNothingIsWritten) {
    // dangling.txt points at a file in outside that does not exist yet, so a write that followed
    // it would create that file outside the downloads folder.
    const fs::path outside = temporaryFolder();
    fs::create_directory_symlink(outside, downloads / "link");
    fs::create_symlink(outside / "target.txt", downloads / "dangling.txt");
    // Each name either leaves the folder through .., an absolute path or the linked folder, or
    // names no file: empty, a trailing slash, a lone dot, or an embedded NUL. The s suffix keeps
    // the NUL in the string.
    const std::string names[] = {"../escaped.txt",
                                 "/etc/escaped.txt",
                                 "sub/../../escaped.txt",
                                 "link/escaped.txt",
                                 "link/new/escaped.txt",
                                 "",
                                 "sub/",
                                 ".",
                                 "a\0b"s};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(download(hello, name), failed(hello, "loadFileAsync: invalid file name"));
    }
    // A data: URL has no last path component to name the file after.
    EXPECT_EQ(download(hello), failed(hello, "loadFileAsync: invalid file name"));
    // Nothing reached outside. filesIn lists only dangling.txt, because the link folder counts as
    // a directory and is skipped.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(filesIn(downloads), std::set<std::string>{"dangling.txt"});

    // A link that is taken as a name is never written through.
    EXPECT_EQ(download(hello, "dangling.txt"), saved(hello, "dangling (1).txt"));
    // The dangling link counts as a taken name, so the download is numbered and the link's target
    // is still never created.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(contents(downloads / "dangling (1).txt"), "Hello");
    fs::remove_all(outside);
}

TEST_F(DownloadTest, FolderAndWriteErrorsArriveAsEvents) {
    // blocker is a plain file. Creating blocker/sub therefore fails as a folder error, and writing
    // blocker/file.txt fails as a write error. Each message is a fixed prefix followed by further
    // text, hence starts_with.
    std::ofstream(downloads / "blocker") << "a file";
    const Json creating = download(hello, "blocker/sub/file.txt");
    ASSERT_TRUE(creating.contains("error"));
    EXPECT_TRUE(creating["error"].get<std::string>().starts_with("loadFileAsync: error creating folder: "))
        << creating;
    const Json writing = download(hello, "blocker/file.txt");
    ASSERT_TRUE(writing.contains("error"));
    EXPECT_TRUE(writing["error"].get<std::string>().starts_with("loadFileAsync: error writing file: "))
        << writing;
    // Neither failure touched the file that blocked the path.
    EXPECT_EQ(contents(downloads / "blocker"), "a file");
}

TEST_F(DownloadTest, WithoutAUsableFolderTheFailureIsQueuedBeforeTheReply) {
    // The empty entry removes the bookmark file, and the other overwrites it with bytes that are
    // not a bookmark. Both must fail the same way.
    const std::string bookmarks[] = {"", "garbage"};
    for (const std::string& bytes : bookmarks) {
        SCOPED_TRACE(bytes);
        const fs::path file = container.root() / "preferences" / "downloads.pref";
        if (bytes.empty()) {
            fs::remove(file);
        } else {
            std::ofstream(file) << bytes;
        }
        std::vector<Json> queuedAtReply;
        // A hand-built context whose completion takes the queued events at the moment of the
        // reply. This proves the failure was queued before the reply was sent, not after it.
        auto context = std::make_shared<ExtensionContext>(
            std::vector<ExtensionItem>{
                ExtensionItem{Json{{std::string(ExtensionMessageKey), downloadMessage(hello, "x")}}}},
            [&](std::vector<ExtensionItem> items) {
                queuedAtReply = testing::takeQueuedEvents();
                EXPECT_EQ(items.front().userInfo->at(std::string(ExtensionMessageKey)),
                          (Json{{"result", {{"id", "d1"}}}}));
            });
        SafariWebExtensionHandler().beginRequest(context);
        EXPECT_EQ(queuedAtReply,
                  std::vector<Json>{failed(hello, "loadFileAsync: unable to find App's Downloads folder")});
    }
    // Exactly two records use the bare %s format, one for each case.
    EXPECT_EQ(recordsWithFormat("%s").size(), 2u);
}

TEST_F(DownloadTest, ANewChoiceTakesEffectWithTheNextDownload) {
    // The bookmark is read again for each download. Choosing a new folder between downloads
    // therefore sends the second file there, while the first stays where it was written.
    EXPECT_EQ(download(hello, "first.txt"), saved(hello, "first.txt"));
    const fs::path second = temporaryFolder();
    chooseFolder(second);
    EXPECT_EQ(download(hello, "second.txt"), saved(hello, "second.txt"));
    EXPECT_TRUE(fs::exists(downloads / "first.txt"));
    EXPECT_EQ(contents(second / "second.txt"), "Hello");
    fs::remove_all(second);
}

TEST_F(DownloadTest, MalformedMessagesAreAnsweredWithAnErrorAndStartNothing) {
    // The id must be a string. details must be an object with a string url, and that url must
    // parse, which a data URL with a raw space does not. Each of these failures is answered
    // directly, with no event.
    const std::pair<Json, Json> cases[] = {
        {{{"method", "download"}, {"details", {{"url", hello}}}}, {{"error", "id missing"}}},
        {{{"method", "download"}, {"id", 7}, {"details", {{"url", hello}}}}, {{"error", "id missing"}}},
        {{{"method", "download"}, {"id", "d1"}}, {{"error", "url missing"}}},
        {{{"method", "download"}, {"id", "d1"}, {"details", {{"url", 5}}}}, {{"error", "url missing"}}},
        {{{"method", "download"}, {"id", "d1"}, {"details", "text"}}, {{"error", "url missing"}}},
        {{{"method", "download"}, {"id", "d1"}, {"details", {{"url", "not a url"}}}},
         {{"error", "invalid url"}}},
        {{{"method", "download"}, {"id", "d1"}, {"details", {{"url", "data:,a b"}}}},
         {{"error", "invalid url"}}},
    };
    for (const auto& [message, reply] : cases) {
        SCOPED_TRACE(printed(message));
        const auto [answer, events] = send(message);
        EXPECT_EQ(answer, reply);
        EXPECT_TRUE(events.empty());
    }
    // Rejected messages started no download, so nothing was written.
    EXPECT_TRUE(fs::is_empty(downloads));
}

}  // namespace
}  // namespace quillorchard
