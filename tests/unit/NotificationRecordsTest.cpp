/*
 * Unit tests cover the record files that carry notification answers. addNotification writes one
 * pretty-printed JSON object per id into the container's "notifications" folder. listNotifications
 * names the ids found there, and readAndRemoveNotification hands a record out once and deletes its
 * file. The tests check how ids become file names, including escaping and long-id names. They also
 * check that entries which are not a readable object are consumed without a record, and that the
 * posted-notification registry keeps entries per server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/notifications/PostedNotificationRegistry.hpp"
#include "shared/NotificationRecords.hpp"
#include "support/Fixtures.hpp"
#include "support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"
#include "tests/unit/support/UnsafeEntries.hpp"

namespace quillorchard {
namespace {

using testing::contents;

// Takes the vector by value and returns it sorted, for comparing listings whose order is not
// defined.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

class NotificationRecordsTest : public testing::LogCapture {
  protected:
    std::filesystem::path folder() const { return container.root() / "notifications"; }

    testing::TemporaryContainer container;
};

// A record holds exactly actionIdentifier and time, in float seconds since the epoch, within 5 s
// of the test's clock. It is pretty-printed, so it contains a newline, and each write is logged at
// info level.
TEST_F(NotificationRecordsTest, ARecordIsAPrettyPrintedObjectNamedAfterItsId) {
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    addNotification("pear-1", "OK");
    const std::string text = contents(folder() / "pear-1.json");
    EXPECT_NE(text.find('\n'), std::string::npos) << text;
    const Json record = Json::parse(text);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.size(), 2u);
    EXPECT_EQ(record["actionIdentifier"], "OK");
    ASSERT_TRUE(record["time"].is_number_float());
    EXPECT_NEAR(record["time"].get<double>(), before, 5.0);
    const auto lines = recordsWithFormat("addNotification: %s: %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::info);
    EXPECT_EQ(lines[0].arguments, (std::vector<std::string>{"pear-1", "OK"}));

    // A later answer for the same id replaces the file.
    addNotification("pear-1", "Delete");
    EXPECT_EQ(Json::parse(contents(folder() / "pear-1.json"))["actionIdentifier"], "Delete");
    // The replacement leaves one file for the id, not two.
    EXPECT_EQ(listNotifications(), std::vector<std::string>{"pear-1"});
}

// Ids that could leave the folder, hide the file or look escaped are percent-encoded, and come back
// unchanged; plain ids keep their name.
TEST_F(NotificationRecordsTest, IdsAreEscapedOnlyWhenTheyCouldLeaveTheFolder) {
    struct Case {
        std::string id;
        std::string fileName;
    };
    // Example "../escape": the leading '.' becomes %2E, the '/' becomes %2F, and the inner '.'
    // stays, giving "%2E.%2Fescape.json". A '%' becomes %25, so names decode without ambiguity,
    // and the empty id gives ".json".
    const Case cases[] = {
        {"plain id", "plain id.json"},
        {"a.b", "a.b.json"},
        {"report.json", "report.json.json"},
        {"../escape", "%2E.%2Fescape.json"},
        {"a/b", "a%2Fb.json"},
        {"50%", "50%25.json"},
        {".", "%2E.json"},
        {"..", "%2E..json"},
        {".hidden", "%2Ehidden.json"},
        {std::string("nul\0byte", 8), "nul%00byte.json"},
        {"", ".json"},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(notificationRecordFileName(c.id), c.fileName);
        addNotification(c.id, "OK");
        EXPECT_TRUE(std::filesystem::exists(folder() / c.fileName));
        ids.push_back(c.id);
    }
    // Nothing was written outside the folder.
    EXPECT_FALSE(std::filesystem::exists(container.root() / "escape.json"));
    // Listing decodes every name back to its original id.
    EXPECT_EQ(sorted(listNotifications()), sorted(ids));
    for (const std::string& id : ids) {
        const auto record = readAndRemoveNotification(id);
        ASSERT_TRUE(record) << id;
        EXPECT_EQ((*record)["actionIdentifier"], "OK");
    }
    EXPECT_TRUE(listNotifications().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(NotificationRecordsTest, ListingTakesTheJsonSuffixOffAndSkipsOtherEntries) {
    std::filesystem::create_directories(folder());
    // Only names ending in ".json" are listed, and only one suffix is stripped. Temporary names
    // are skipped, and the listing is logged as a JSON array.
    for (const char* name : {"twice.json.json", "no-suffix", ".tmp-Ab12Cd", "half.json.tmp"}) {
        std::ofstream(folder() / name) << "{}";
    }
    EXPECT_EQ(listNotifications(), std::vector<std::string>{"twice.json"});
    const auto lines = recordsWithFormat("listNotifications: %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments, std::vector<std::string>{R"(["twice.json"])"});
    EXPECT_TRUE(readAndRemoveNotification("twice.json"));
}

TEST_F(NotificationRecordsTest, AnEmptyFolderListsNothing) {
    EXPECT_TRUE(listNotifications().empty());
    EXPECT_EQ(recordsWithFormat("listNotifications: %s").at(0).arguments, std::vector<std::string>{"[]"});
}

TEST_F(NotificationRecordsTest, ReadingHandsTheRecordOutOnce) {
    addNotification("once", "dismiss");
    const auto record = readAndRemoveNotification("once");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["actionIdentifier"], "dismiss");
    EXPECT_EQ(recordsWithFormat("readAndRemoveNotification: %s").size(), 1u);
    // The first read deleted the file, so a second read finds nothing.
    EXPECT_FALSE(readAndRemoveNotification("once"));
    EXPECT_TRUE(listNotifications().empty());
}

TEST_F(NotificationRecordsTest, AFileThatIsNoObjectIsConsumedWithoutARecord) {
    std::filesystem::create_directories(folder());
    // Empty, array and truncated texts each yield no record, but the file is still removed.
    for (const char* text : {"", "[]", "{\"actionIdentifier\": "}) {
        std::ofstream(folder() / "broken.json") << text;
        EXPECT_FALSE(readAndRemoveNotification("broken")) << text;
        EXPECT_FALSE(std::filesystem::exists(folder() / "broken.json")) << text;
    }
}

TEST_F(NotificationRecordsTest, OnlySmallRegularFilesAreReadAndAnythingElseIsRemovedUnread) {
    std::filesystem::create_directories(folder());
    const auto start = std::chrono::steady_clock::now();
    // Each unsafe kind is created at odd.json and listed by name, but reading it yields nothing.
    // symlink_status confirms the entry itself is gone, and any ".target" file it used is removed
    // afterwards.
    for (const auto& entry : testing::unsafeEntries(R"({"actionIdentifier": "OK", "time": 1.5})")) {
        SCOPED_TRACE(entry.kind);
        entry.make(folder() / "odd.json");
        EXPECT_EQ(listNotifications(), std::vector<std::string>{"odd"});
        EXPECT_FALSE(readAndRemoveNotification("odd"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder() / "odd.json")));
        std::filesystem::remove(folder() / "odd.json.target");
    }
    // Must finish within 2 s, so no kind of entry makes the read block.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(recordsWithFormat("readAndRemoveNotification: %s").size(), 5u);
    EXPECT_TRUE(std::filesystem::is_empty(folder()));

    // A record of exactly the limit is still one.
    std::string padded = R"({"actionIdentifier": "OK"})";
    // Padded with spaces to exactly 1 MiB; it still parses, so the size limit includes that
    // length.
    padded.resize(1024 * 1024, ' ');
    std::ofstream(folder() / "large.json", std::ios::binary) << padded;
    const auto record = readAndRemoveNotification("large");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["actionIdentifier"], "OK");
}

// Ids too long for a file name are named by their start and a digest, and found again through the id
// that their record holds.
TEST_F(NotificationRecordsTest, LongIdsKeepTheirRecords) {
    const std::string shared(250, 'p');
    const std::string ids[] = {
        std::string(300, 'a'),
        std::string(10 * 1024, 'b'),
        shared + "-first",
        shared + "-second",
        std::string(200, 'c') + std::string(100, '/'),
        "." + std::string(60, '%') + std::string(60, '/') + std::string(100, 'd'),
        std::string(183, 'e') + "\u00e9\u00e9" + std::string(200, 'f'),
        std::string(250, 'g'),
    };
    std::set<std::string> names;
    for (const std::string& id : ids) {
        const std::string name = notificationRecordFileName(id);
        SCOPED_TRACE(name);
        // Long names fit in 255 bytes, hold no '/', and never start with '.', whatever the id
        // holds.
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.front(), '.');
        names.insert(name);
        addNotification(id, "OK " + std::to_string(id.size()));
    }
    // Every name is distinct, including the two ids that share 250 'p's.
    EXPECT_EQ(names.size(), std::size(ids));
    // The name begins with the id's own start; its first 150 bytes are the 'p's.
    EXPECT_EQ(notificationRecordFileName(shared + "-first").substr(0, 150), std::string(150, 'p'));
    // Listing returns the full ids, taken from the records rather than from the shortened names.
    EXPECT_EQ(sorted(listNotifications()), sorted(std::vector<std::string>(std::begin(ids), std::end(ids))));
    for (const std::string& id : ids) {
        const auto record = readAndRemoveNotification(id);
        ASSERT_TRUE(record) << id.size();
        EXPECT_EQ((*record)["actionIdentifier"], "OK " + std::to_string(id.size()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder()));

    // A record under a long id's name that holds another id answers for neither.
    const std::string id = std::string(300, 'h');
    addNotification(id, "OK");
    const auto file = folder() / notificationRecordFileName(id);
    std::ofstream(file) << R"({"actionIdentifier": "OK", "id": "someone else"})";
    // The stored id does not match, so listing drops the record and deletes its file.
    EXPECT_TRUE(listNotifications().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    addNotification(id, "OK");
    std::ofstream(file) << R"({"actionIdentifier": "OK", "id": "someone else"})";
    // Reading by the long id also refuses the mismatched record.
    EXPECT_FALSE(readAndRemoveNotification(id));
}

// Entries are kept per server name, and remove takes the server and the number given at add.
TEST(PostedNotificationRegistryTest, EntriesAreKeptPerServerUntilRemoved) {
    testing::TemporaryContainer container;
    const PostedNotification first{1, ":1.7", "pear", 100}, second{1, ":1.9", "apple", 101};
    PostedNotificationRegistry::add(first);
    PostedNotificationRegistry::add(second);
    // A server name that is not a unique bus name never becomes a file name.
    PostedNotificationRegistry::add({2, "../../x", "bad", 102});
    auto entries = PostedNotificationRegistry::list();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.server < b.server; });
    EXPECT_EQ(entries, (std::vector<PostedNotification>{first, second}));
    // Removing the ":1.7" entry leaves the other server's entry in place.
    PostedNotificationRegistry::remove(":1.7", 1);
    EXPECT_EQ(PostedNotificationRegistry::list(), std::vector<PostedNotification>{second});
}

}  // namespace
}  // namespace quillorchard
