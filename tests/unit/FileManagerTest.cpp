#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/files/FileManager.hpp"
#include "support/OtherFileSystem.hpp"
#include "tests/unit/support/TestFiles.hpp"

namespace quillorchard {
namespace {

using testing::contents;

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileManagerTest : public ::testing::Test {
  protected:
    FileManagerTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillorchard-files-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    ~FileManagerTest() override { std::filesystem::remove_all(folder); }

    URL at(const std::string& name) const { return URL::fileURL(folder / name); }

    std::filesystem::path folder;
};

TEST_F(FileManagerTest, WholeFilesAreWrittenReplacedAndReadBack) {
    const std::string bytes("binary\0data\xff", 12);
    EXPECT_FALSE(FileManager::writeFile(at("file"), "first version, longer"));
    EXPECT_FALSE(FileManager::writeFile(at("file"), bytes));
    const auto read = FileManager::contentsOfFile(at("file"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), bytes);

    const auto missing = FileManager::contentsOfFile(at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
    EXPECT_TRUE(FileManager::writeFile(at("no-folder/file"), "x"));
}

TEST_F(FileManagerTest, AMoveNeverReplacesTheDestination) {
    write(folder / "source", "new");
    write(folder / "taken", "old");
    const auto error = FileManager::moveItem(at("source"), at("taken"));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("File exists"), std::string::npos) << *error;
    EXPECT_EQ(contents(folder / "taken"), "old");
    EXPECT_EQ(contents(folder / "source"), "new");

    EXPECT_FALSE(FileManager::moveItem(at("source"), at("free")));
    EXPECT_EQ(contents(folder / "free"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));
}

TEST_F(FileManagerTest, AMoveOntoAnotherFileSystemCopiesAndStillNeverReplaces) {
    const testing::OtherFileSystemFolder other;
    if (!other.path()) {
        GTEST_SKIP() << "no second file system on this machine";
    }
    const std::string bytes(3 * 1024 * 1024 + 7, 'q');
    write(folder / "source", bytes);
    write(*other.path() / "taken", "old");

    EXPECT_TRUE(FileManager::moveItem(at("source"), URL::fileURL(*other.path() / "taken")));
    EXPECT_EQ(contents(*other.path() / "taken"), "old");
    EXPECT_EQ(contents(folder / "source"), bytes);

    EXPECT_FALSE(FileManager::moveItem(at("source"), URL::fileURL(*other.path() / "moved")));
    EXPECT_EQ(contents(*other.path() / "moved"), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));
    // No temporary copy is left behind beside the destination.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*other.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

TEST_F(FileManagerTest, SymbolicLinksInTheExistingPartOfAPathAreResolved) {
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    const URL resolved = FileManager::resolvingSymlinksInPath(at("link/not/yet"));
    EXPECT_EQ(resolved.filePath(), std::filesystem::canonical(folder) / "real" / "not" / "yet");
}

}  // namespace
}  // namespace quillorchard
