/*
 * Tests FileManager's whole-file writes, reads and directory listing, PendingFile's
 * write-then-keep flow, and resolving links in a path, each against a fresh temporary folder. The
 * fixture creates that folder with mkdtemp when a test starts and removes it recursively when the
 * test ends, so no test sees another's files. Failures are checked by their text: each expected
 * Result error must contain the system's wording for the cause, such as "No such file or
 * directory", "File exists" or "Not a directory".
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/files/FileManager.hpp"
#include "platform/files/PendingFile.hpp"
#include "tests/unit/support/TestFiles.hpp"

namespace quillorchard {
namespace {

using testing::contents;

// Writes the text byte for byte in binary mode, so tests can set up files without going through
// FileManager. The temporary stream flushes and closes at the end of the statement.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileManagerTest : public ::testing::Test {
  protected:
    FileManagerTest() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer
        // that lives through the call. The pointer it returns is that rewritten pattern, which
        // becomes the folder path.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillorchard-files-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    // remove_all deletes the folder and whatever the test left in it. A link inside is removed
    // itself and is not followed, so its target is not touched.
    ~FileManagerTest() override { std::filesystem::remove_all(folder); }

    // Builds a file URL for a name inside the test folder. A name may contain slashes to reach a
    // subfolder.
    URL at(const std::string& name) const { return URL::fileURL(folder / name); }

    std::filesystem::path folder;
};

TEST_F(FileManagerTest, WholeFilesAreWrittenReplacedAndReadBack) {
    // The length of twelve bytes is given explicitly because the text holds an embedded NUL, where
    // a plain C string would stop.
    const std::string bytes("binary\0data\xff", 12);
    // The first version is longer than the second, so any leftover tail from an in-place overwrite
    // would show up in the read back.
    EXPECT_TRUE(FileManager::writeFile(at("file"), "first version, longer", 0600));
    EXPECT_TRUE(FileManager::writeFile(at("file"), bytes, 0640));
    const auto read = FileManager::contentsOfFile(at("file"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), bytes);
    struct stat status {};
    ASSERT_EQ(stat((folder / "file").c_str(), &status), 0);
    // The file ends with the mode of the last write, so the permissions follow each replacement.
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    const auto missing = FileManager::contentsOfFile(at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
    // When the parent folder is missing, the write fails while creating its file beside the
    // target, and the error says so.
    const Result<void> noFolder = FileManager::writeFile(at("no-folder/file"), "x", 0600);
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().find("could not create a file beside"), std::string::npos) << noFolder.error();

    // A link left at the path is replaced, never written through.
    write(folder / "elsewhere", "untouched");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "link");
    EXPECT_TRUE(FileManager::writeFile(at("link"), "new", 0600));
    EXPECT_EQ(contents(folder / "elsewhere"), "untouched");
    // The link itself is gone, with a regular file holding the new bytes in its place.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(contents(folder / "link"), "new");
    // The listing gives bare entry names, and the former link now appears as an ordinary entry.
    const auto listed = FileManager::contentsOfDirectory(URL::fileURL(folder));
    ASSERT_TRUE(listed);
    EXPECT_EQ(std::set<std::string>(listed.value().begin(), listed.value().end()),
              (std::set<std::string>{"elsewhere", "file", "link"}));
}

// Every entry of the folder, hidden ones included.
std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // directory_iterator skips "." and "..", so an empty folder gives an empty set.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(FileManagerTest, APendingFileAppearsOnlyWhenKeptAndNeverReplacesAFile) {
    write(folder / "taken", "old");
    {
        PendingFile file(folder);
        EXPECT_TRUE(file.write("new "));
        EXPECT_TRUE(file.write("bytes"));
        // Nothing appears in the folder while bytes are being written. entriesOf lists hidden
        // names too, so not even a hidden entry is there yet.
        EXPECT_EQ(entriesOf(folder), std::set<std::string>{"taken"});
        // Keeping under an existing name fails with the EEXIST wording and leaves the old file as
        // it was. The same PendingFile can still be kept under a free name afterwards.
        const Result<void> refused = file.keepAs(folder / "taken");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("File exists"), std::string::npos) << refused.error();
        EXPECT_EQ(contents(folder / "taken"), "old");
        EXPECT_TRUE(file.keepAs(folder / "free"));
    }
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"free", "taken"}));
    EXPECT_EQ(contents(folder / "free"), "new bytes");
    // Kept, it is one of the user's files like any other.
    struct stat status {};
    ASSERT_EQ(stat((folder / "free").c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to zero and then restored at once to
    // learn the process mask.
    const mode_t mask = umask(0);
    umask(mask);
    // A kept file gets the default 0666 filtered by that mask. For example, a mask of 022 gives
    // 0644.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

    { PendingFile dropped(folder); }
    // A PendingFile destroyed without keepAs leaves no entry behind.
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"free", "taken"}));
}

TEST_F(FileManagerTest, APendingFileThatCannotStartReportsWhyWhenKept) {
    write(folder / "not-a-folder", "x");
    // The path given as the folder names a regular file, so the PendingFile cannot start. Its
    // writes fail, and it holds that failure until keepAs reports it.
    PendingFile file(folder / "not-a-folder");
    EXPECT_FALSE(file.write("bytes"));
    const Result<void> failure = file.keepAs(folder / "kept");
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.error().find("Not a directory"), std::string::npos) << failure.error();
    EXPECT_FALSE(std::filesystem::exists(folder / "kept"));
}

TEST_F(FileManagerTest, SymbolicLinksInTheExistingPartOfAPathAreResolved) {
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // Only "link" exists on disk. The "not/yet" tail must be appended unchanged to the resolved
    // real folder.
    const URL resolved = FileManager::resolvingSymlinksInPath(at("link/not/yet"));
    // The expected path is also made canonical, because the temporary directory may itself sit
    // behind a link.
    EXPECT_EQ(resolved.filePath(), std::filesystem::canonical(folder) / "real" / "not" / "yet");
}

}  // namespace
}  // namespace quillorchard
