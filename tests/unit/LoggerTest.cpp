/*
 * Tests logging. renderMessage fills printf-like formats with string arguments, hiding any not
 * marked public. Logger turns each argument into a string and records it with level, subsystem and
 * category. LogRecordsHeld makes one thread's records wait. A sink that keeps no private values
 * receives them already replaced. StreamSink writes one line per record. LogCapture provides
 * records() for reading what the installed sink got.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/io/Descriptor.hpp"
#include "platform/logging/LogSink.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/values/Json.hpp"
#include "support/Fixtures.hpp"

namespace quillorchard {
namespace {

TEST(RenderMessage, SubstitutesArgumentsAndHidesPrivateOnes) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* hidden;
        const char* shown;
    };
    // %s, %ld, %@ and %{private}s are hidden as <private> unless shown; %{public}s is always
    // shown. %% prints one percent sign, a directive with no argument left gives <missing>, and a
    // lone trailing % stays as text.
    const Case cases[] = {
        {"plain text", {}, "plain text", "plain text"},
        {"%{public}s - could not get message name",
         {"beginRequest(with:)"},
         "beginRequest(with:) - could not get message name",
         "beginRequest(with:) - could not get message name"},
        {"Received: %s (profile: %s)",
         {"{}", "none"},
         "Received: <private> (profile: <private>)",
         "Received: {} (profile: none)"},
        {"Send message with id: %ld again!",
         {"3"},
         "Send message with id: <private> again!",
         "Send message with id: 3 again!"},
        {"object %@", {"x"}, "object <private>", "object x"},
        {"marked %{private}s", {"x"}, "marked <private>", "marked x"},
        {"100%% of %{public}s", {"it"}, "100% of it", "100% of it"},
        {"%s and %s", {"one"}, "<private> and <missing>", "one and <missing>"},
        {"trailing %", {}, "trailing %", "trailing %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const LogRecord record{LogLevel::info, "subsystem", "category", c.format, c.arguments};
        EXPECT_EQ(renderMessage(record, false), c.hidden);
        EXPECT_EQ(renderMessage(record, true), c.shown);
    }
}

class LoggerTest : public testing::LogCapture {};

TEST_F(LoggerTest, RecordsLevelCategoryFormatAndArgumentsAsCalled) {
    const Logger logger("org.example.subsystem", "Unit/Category");
    logger.debug("debug %s", "text");
    // Arguments become strings at the call, so the int64 -42 is recorded as "-42".
    logger.info("info %ld", std::int64_t{-42});
    logger.error("error %{public}s %s", std::string("public"), std::string_view("private"));

    const auto records = this->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::debug);
    EXPECT_EQ(records[1].level, LogLevel::info);
    EXPECT_EQ(records[2].level, LogLevel::error);
    for (const LogRecord& record : records) {
        EXPECT_EQ(record.subsystem, "org.example.subsystem");
        EXPECT_EQ(record.category, "Unit/Category");
    }
    EXPECT_EQ(records[0].format, "debug %s");
    EXPECT_EQ(records[0].arguments, std::vector<std::string>{"text"});
    EXPECT_EQ(records[1].arguments, std::vector<std::string>{"-42"});
    EXPECT_EQ(records[2].arguments, (std::vector<std::string>{"public", "private"}));
}

// Keeps records as a sink that shows no private values receives them.
class HidingSink final : public LogSink {
  public:
    void write(const LogRecord& record) override { records.push_back(record); }
    bool keepsPrivateArguments() const override { return false; }
    std::vector<LogRecord> records;
};

// Holds nest, and only the end of the outermost one releases the held records, in their original
// order. Records from other threads are written at once, so they come before the held ones.
TEST_F(LoggerTest, RecordsHeldByAThreadAreWrittenInOrderWhenItsOutermostHoldEnds) {
    const Logger logger("org.example.subsystem", "Unit/Category");
    const auto formats = [this] {
        std::vector<std::string> seen;
        for (const LogRecord& record : records()) {
            seen.push_back(record.format);
        }
        return seen;
    };
    {
        const LogRecordsHeld held;
        logger.info("first");
        {
            const LogRecordsHeld inner;
            logger.error("second %s", "argument");
        }
        EXPECT_TRUE(records().empty()) << "a hold inside another ended it";
        std::thread([&logger] { logger.info("from another thread"); }).join();
        EXPECT_EQ(formats(), std::vector<std::string>{"from another thread"});
    }
    logger.info("after");
    EXPECT_EQ(formats(), (std::vector<std::string>{"from another thread", "first", "second %s", "after"}));
    EXPECT_EQ(records()[2].arguments, std::vector<std::string>{"argument"});
}

TEST(Logger, PrintsPrivateArgumentsOnlyForSinksThatKeepThem) {
    const Json value = {{"data", "secret"}};
    const Logger logger("org.example.subsystem", "Unit/Category");
    auto hiding = std::make_shared<HidingSink>();
    auto capturing = std::make_shared<CapturingSink>();
    for (const std::shared_ptr<LogSink>& sink :
         {std::shared_ptr<LogSink>(hiding), std::shared_ptr<LogSink>(capturing)}) {
        setLogSink(sink);
        // The same call goes to each sink in turn. A Json argument is printed compactly, and 7 for
        // %ld becomes "7" where it is kept.
        logger.info("%{public}s %s %{public}s %ld %s", value, value, std::string("text"), 7, "extra");
    }
    // Restores the default sink so later tests are not affected.
    setLogSink(nullptr);

    ASSERT_EQ(hiding->records.size(), 1u);
    EXPECT_EQ(hiding->records[0].arguments, (std::vector<std::string>{R"({"data":"secret"})", "<private>",
                                                                      "text", "<private>", "<private>"}));
    // The replaced values are already "<private>", so rendering without hiding gives the same text
    // as rendering with it.
    EXPECT_EQ(renderMessage(hiding->records[0], false),
              R"({"data":"secret"} <private> text <private> <private>)");
    const auto kept = capturing->records();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].arguments, (std::vector<std::string>{R"({"data":"secret"})", R"({"data":"secret"})",
                                                           "text", "7", "extra"}));
}

// Each line holds the upper-case level, subsystem, category, a colon and the message with private
// arguments hidden. The write end is closed first so that reading stops at end of input.
TEST(StreamSink, WritesOneLinePerRecordWithLevelSubsystemAndCategory) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    StreamSink sink(ends[1]);
    sink.write({LogLevel::error, "org.example", "Unit/Category", "%{public}s - failed %s", {"op", "secret"}});
    sink.write({LogLevel::debug, "org.example", "Unit/Other", "done", {}});
    ::close(ends[1]);
    const std::string text = readToEnd(ends[0]);
    ::close(ends[0]);
    EXPECT_EQ(text,
              "ERROR org.example Unit/Category: op - failed <private>\n"
              "DEBUG org.example Unit/Other: done\n");
}

}  // namespace
}  // namespace quillorchard
