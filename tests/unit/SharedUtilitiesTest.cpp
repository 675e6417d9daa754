/*
 * Tests the sandbox container helpers and the bookmark of a picked folder, checking both the files
 * on disk and the exact log records that LogCapture collects. TemporaryContainer provides the root
 * that getAppSandboxDirectory is expected to report. BookmarkTest adds a real folder made with
 * mkdtemp to bookmark, and a bookmark file at preferences/downloads.pref inside the container that
 * tests write and read directly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/files/Bookmark.hpp"
#include "shared/SharedUtilities.hpp"
#include "support/Fixtures.hpp"
#include "support/TemporaryContainer.hpp"
#include "support/UnsafeEntries.hpp"

namespace quillorchard {
namespace {

class SharedUtilitiesTest : public testing::LogCapture {
  protected:
    testing::TemporaryContainer container;
};

// Every lookup logs one line with the container's absolute URL string, a repeated call included,
// under the SharedUtilities category.
TEST_F(SharedUtilitiesTest, TheContainerLiesUnderTheDataHomeAndEveryLookupIsLogged) {
    const auto url = getAppSandboxDirectory();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filePath(), container.root());
    getAppSandboxDirectory();
    const auto lines = recordsWithFormat("getAppSandboxDirectory: %s");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front().arguments, std::vector<std::string>{url->absoluteString()});
    EXPECT_EQ(lines.front().category, "Quillorchard_Extension/SharedUtilities");
}

// The first call creates both levels and logs one creation line. The second call finds the folder,
// so the total is three records: two lookups and one creation.
TEST_F(SharedUtilitiesTest, EnsuringAFolderCreatesItAndItsParentsOnce) {
    const auto url = ensureFolderInAppSandboxDirectoryExists("parent/child");
    ASSERT_TRUE(url);
    EXPECT_TRUE(std::filesystem::is_directory(container.root() / "parent" / "child"));
    const auto created = recordsWithFormat("ensureFolderInAppSandboxDirectoryExists: created folder %s");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().arguments.front(), url->absoluteString());

    ensureFolderInAppSandboxDirectoryExists("parent/child");
    EXPECT_EQ(records().size(), 3u) << "the second call logs only the container lookup";
}

// A regular file already at the path counts as existing: nothing is created, its URL is returned,
// and only the lookup is logged.
TEST_F(SharedUtilitiesTest, AFileInTheFolderPlaceCountsAsExisting) {
    std::filesystem::create_directories(container.root());
    std::ofstream(container.root() / "preferences") << "not a folder";
    const auto url = ensureFolderInAppSandboxDirectoryExists("preferences");
    ASSERT_TRUE(url);
    EXPECT_TRUE(std::filesystem::is_regular_file(url->filePath()));
    EXPECT_EQ(records().size(), 1u);
}

// blocker is a file, so creating blocker/child under it fails; the error is logged at error level
// and the URL is returned anyway.
TEST_F(SharedUtilitiesTest, ACreationFailureIsLoggedAndTheURLStillReturned) {
    std::filesystem::create_directories(container.root());
    std::ofstream(container.root() / "blocker") << "file";
    const auto url = ensureFolderInAppSandboxDirectoryExists("blocker/child");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filePath(), container.root() / "blocker" / "child");
    const auto errors =
        recordsWithFormat("ensureFolderInAppSandboxDirectoryExists: error creating folder %s: %@");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().level, LogLevel::error);
}

class BookmarkTest : public SharedUtilitiesTest {
  protected:
    BookmarkTest() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillorchard-folder-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in pattern's own buffer, which is why a writable copy is
        // passed, and returns that buffer as the new folder's path, outside the container.
        picked = mkdtemp(pattern.data());
    }
    ~BookmarkTest() override { std::filesystem::remove_all(picked); }

    // This is the file that the relative name preferences/downloads.pref refers to in
    // createBookmark and readBookmark.
    std::filesystem::path bookmarkFile() const { return container.root() / "preferences" / "downloads.pref"; }
    void writeBookmarkFile(const std::string& bytes) const {
        std::filesystem::create_directories(bookmarkFile().parent_path());
        std::ofstream(bookmarkFile(), std::ios::binary) << bytes;
    }
    std::string bookmarkFileContents() const {
        std::ifstream file(bookmarkFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::filesystem::path picked;
};

TEST_F(BookmarkTest, APickedFolderIsStoredAndReadBack) {
    // createBookmark needs the preferences folder to exist first;
    // AFailedWriteIsLoggedAndReportedFalse shows what happens without it.
    ensureFolderInAppSandboxDirectoryExists("preferences");
    ASSERT_TRUE(createBookmark(URL::fileURL(picked), "preferences/downloads.pref"));
    EXPECT_TRUE(recordsWithFormat("Error creating the bookmark").empty());

    const auto folder = readBookmark("preferences/downloads.pref");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filePath(), picked);
    // A successful read logs one info line with the relative name and the resolved URL.
    const auto lines = recordsWithFormat("Read bookmark for %s: %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().level, LogLevel::info);
    EXPECT_EQ(lines.front().arguments,
              (std::vector<std::string>{"preferences/downloads.pref", folder->absoluteString()}));
}

TEST_F(BookmarkTest, WithoutABookmarkFileThereIsNoFolderAndNothingIsCreated) {
    EXPECT_FALSE(readBookmark("preferences/downloads.pref"));
    const auto errors = recordsWithFormat("Error getting the bookmark: %@");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().level, LogLevel::error);
    // A failed read must not create the preferences folder.
    EXPECT_FALSE(std::filesystem::exists(container.root() / "preferences"));
}

TEST_F(BookmarkTest, UnresolvableBookmarksGiveNoFolder) {
    const std::string valid = "quillorchard-bookmark 1\ndevice 1\ninode 2\npath ";
    // Cases: empty, arbitrary bytes, another version line, a non-numeric device, a relative path,
    // an inode too large to read, and a path to a missing folder.
    const std::string cases[] = {
        "",
        "arbitrary bytes \x01\x02\xff",
        "quillorchard-bookmark 2\ndevice 1\ninode 2\npath /tmp",
        "quillorchard-bookmark 1\ndevice x\ninode 2\npath /tmp",
        "quillorchard-bookmark 1\ndevice 1\ninode 2\npath relative",
        "quillorchard-bookmark 1\ndevice 1\ninode 99999999999999999999999\npath /tmp",
        valid + picked.string() + "/missing",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        // Clearing the sink makes each case's error count start from zero.
        sink->clear();
        writeBookmarkFile(bytes);
        EXPECT_FALSE(readBookmark("preferences/downloads.pref"));
        EXPECT_EQ(recordsWithFormat("Error getting the bookmark: %@").size(), 1u);
        EXPECT_EQ(bookmarkFileContents(), bytes) << "the file is left as it was";
    }
}

TEST_F(BookmarkTest, OnlyASmallRegularFileIsReadAsTheBookmark) {
    ASSERT_TRUE(Bookmark::bookmarkData(URL::fileURL(picked)));
    const std::string valid = Bookmark::bookmarkData(URL::fileURL(picked)).value();
    std::filesystem::create_directories(bookmarkFile().parent_path());
    const auto start = std::chrono::steady_clock::now();
    // Each entry from unsafeEntries is placed at the bookmark path and must be refused with one
    // error. symlink_status is used so that a link whose target is missing still counts as
    // present. The entry and any .target file it made are removed before the next one.
    for (const auto& entry : testing::unsafeEntries(valid)) {
        SCOPED_TRACE(entry.kind);
        sink->clear();
        entry.make(bookmarkFile());
        EXPECT_FALSE(readBookmark("preferences/downloads.pref"));
        EXPECT_EQ(recordsWithFormat("Error getting the bookmark: %@").size(), 1u);
        // The preference is the user's choice: refused, it is still left where it is.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(bookmarkFile())));
        std::filesystem::remove(bookmarkFile());
        std::filesystem::remove(bookmarkFile().string() + ".target");
    }
    // The whole loop must finish within two seconds, so no entry may make a read block.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(BookmarkTest, AnotherFolderUnderTheSamePathIsStaleAndTheFileIsKept) {
    ensureFolderInAppSandboxDirectoryExists("preferences");
    ASSERT_TRUE(createBookmark(URL::fileURL(picked), "preferences/downloads.pref"));
    const std::string stored = bookmarkFileContents();
    // The folder is renamed, a new folder is made at the same path, and the old one is deleted, so
    // the path now names a different folder.
    std::filesystem::rename(picked, picked.string() + ".old");
    std::filesystem::create_directory(picked);
    std::filesystem::remove_all(picked.string() + ".old");

    EXPECT_FALSE(readBookmark("preferences/downloads.pref"));
    // Staleness is logged on its own line rather than as a read error.
    EXPECT_EQ(recordsWithFormat("The bookmark is stale.").size(), 1u);
    EXPECT_TRUE(recordsWithFormat("Error getting the bookmark: %@").empty());
    EXPECT_EQ(bookmarkFileContents(), stored);
}

TEST_F(BookmarkTest, AFolderWithoutAccessIsRefusedSilentlyAndTheOldChoiceKept) {
    ensureFolderInAppSandboxDirectoryExists("preferences");
    ASSERT_TRUE(createBookmark(URL::fileURL(picked), "preferences/downloads.pref"));
    const std::string stored = bookmarkFileContents();
    std::ofstream(picked / "file") << "not a folder";
    sink->clear();

    // Neither a missing path nor a regular file is accepted as a folder; neither logs anything,
    // and the stored bookmark bytes stay as they were.
    for (const auto& refused : {picked / "missing", picked / "file"}) {
        EXPECT_FALSE(createBookmark(URL::fileURL(refused), "preferences/downloads.pref"));
    }
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(bookmarkFileContents(), stored);
}

TEST_F(BookmarkTest, AFailedWriteIsLoggedAndReportedFalse) {
    EXPECT_FALSE(createBookmark(URL::fileURL(picked), "preferences/downloads.pref"))
        << "the preferences folder does not exist";
    const auto errors = recordsWithFormat("Error creating the bookmark");
    // The failure is logged once, with no arguments.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().arguments.empty());
}

}  // namespace
}  // namespace quillorchard
