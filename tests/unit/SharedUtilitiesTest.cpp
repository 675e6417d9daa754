#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "shared/SharedUtilities.hpp"
#include "support/Fixtures.hpp"
#include "support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

class SharedUtilitiesTest : public testing::LogCapture {
  protected:
    testing::TemporaryContainer container;
};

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

TEST_F(SharedUtilitiesTest, AFileInTheFolderPlaceCountsAsExisting) {
    std::filesystem::create_directories(container.root());
    std::ofstream(container.root() / "preferences") << "not a folder";
    const auto url = ensureFolderInAppSandboxDirectoryExists("preferences");
    ASSERT_TRUE(url);
    EXPECT_TRUE(std::filesystem::is_regular_file(url->filePath()));
    EXPECT_EQ(records().size(), 1u);
}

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

}  // namespace
}  // namespace quillorchard
