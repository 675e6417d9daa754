/*
 * Tests SafariWebExtensionHandler::beginRequest. It takes the message from the request's input
 * item, dispatches on the exact method name, completes the request once with a JSON reply under
 * the same key, and logs received, error and no-name lines. The fixture captures log records and
 * installs a process pasteboard as the general one. After each test it restores the default
 * pasteboard, sets the device idiom back to mac and drains the main queue. Poll replies are
 * delivered only when the main queue is drained; every other method replies before send returns.
 */
#include <gtest/gtest.h>

#include "extension/MessageName.hpp"
#include "extension/SafariWebExtensionHandler.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "shared/PlatformText.hpp"
#include "support/Fixtures.hpp"

namespace quillorchard {
namespace {

using testing::RecordingContext;

// Log formats are matched as whole strings by recordsWithFormat, so they must equal the handler's
// formats exactly.
constexpr std::string_view noNameLine = "%{public}s - could not get message name from web extension";
constexpr std::string_view receivedLine =
    "Received message from browser.runtime.sendNativeMessage: %s (profile: %s)";
constexpr std::string_view noContentLine = "%{public}s - No content to copy to clipboard";

// Refuses every value, to exercise the clipboard failure reply.
class FailingPasteboard final : public Pasteboard {
  public:
    bool setValue(std::string_view, std::string_view) override { return false; }
};

class MessageHandlerTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Log capture starts before the pasteboard is installed, so every record made by a test is
        // captured.
        Pasteboard::setGeneral(pasteboard);
    }
    // Draining the main queue here delivers any poll reply still pending, so it cannot complete a
    // request in the next test.
    void TearDown() override {
        Pasteboard::setGeneral(nullptr);
        Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::mac);
        testing::drainMainQueue();
        LogCapture::TearDown();
    }

    void send(const RecordingContext& request) {
        // Each request is handled by a fresh handler, so no handler state carries between sends.
        SafariWebExtensionHandler().beginRequest(request.context());
    }

    std::shared_ptr<ProcessPasteboard> pasteboard = std::make_shared<ProcessPasteboard>();
};

TEST_F(MessageHandlerTest, DispatchesByExactNameAndAnswersInTheReplyForm) {
    struct Case {
        const char* message;
        Json reply;
        std::string_view errorLine;
    };
    const Json unknownMethod = {{"error", "unknown method"}};
    // With the idiom set back to mac by TearDown, getPlatForm replies "ipados". "unknown" is a
    // known name that replies with an error and logs no error line. A clipboard message without
    // string content replies "no content". A missing, non-string or inexactly spelled method
    // replies "unknown method" and logs only the no-name line.
    const Case cases[] = {
        {R"({"method": "getPlatForm"})", Json{{"platform", "ipados"}}, {}},
        {R"({"method": "unknown"})", Json{{"error", "unknown method"}}, {}},
        {R"({"method": "clipboard"})", Json{{"error", "no content"}}, noContentLine},
        {R"({"method": "clipboard", "details": {"content": 5}})", Json{{"error", "no content"}},
         noContentLine},
        {R"({"method": "clipboard", "details": "text"})", Json{{"error", "no content"}}, noContentLine},
        {R"({})", unknownMethod, noNameLine},
        {R"({"method": 1})", unknownMethod, noNameLine},
        {R"({"method": "Poll"})", unknownMethod, noNameLine},
        {R"({"method": "getplatform"})", unknownMethod, noNameLine},
        {R"({"method": "getPlatForm "})", unknownMethod, noNameLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        sink->clear();
        const auto request = RecordingContext::withMessage(Json::parse(c.message));
        send(request);
        ASSERT_EQ(request.completions(), 1u);
        EXPECT_EQ(request.reply(), c.reply);
        // Only named messages are logged as received.
        EXPECT_EQ(recordsWithFormat(receivedLine).size(), c.errorLine == noNameLine ? 0u : 1u);
        const auto errors = recordsWithFormat(c.errorLine);
        // Every error line is logged at error level under the handler's category, with the
        // function name as its one argument.
        if (!c.errorLine.empty()) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors.front().level, LogLevel::error);
            EXPECT_EQ(errors.front().arguments, std::vector<std::string>{"beginRequest(with:)"});
            EXPECT_EQ(errors.front().category, "Quillorchard_Extension/SafariWebExtensionHandler");
        }
    }
}

// No input items, an item without user information, and a message that is a string rather than an
// object all count as a message without a name.
TEST_F(MessageHandlerTest, AMissingInputItemOrUserInformationCountsAsAMessageWithoutName) {
    const RecordingContext noItems;
    send(noItems);
    const RecordingContext noUserInfo({ExtensionItem{}});
    send(noUserInfo);
    const RecordingContext mistypedMessage({ExtensionItem{Json{{"message", "getPlatForm"}}}});
    send(mistypedMessage);
    for (const RecordingContext* request : {&noItems, &noUserInfo, &mistypedMessage}) {
        EXPECT_EQ(request->completions(), 1u);
        EXPECT_EQ(request->reply(), Json({{"error", "unknown method"}}));
    }
    EXPECT_EQ(recordsWithFormat(noNameLine).size(), 3u);
}

TEST_F(MessageHandlerTest, LogsTheMessageAndProfileAsPrivateValues) {
    struct Case {
        Json profile;
        const char* logged;
    };
    // A UUID profile is logged in upper case; no profile, a number, or any other string is logged
    // as "none".
    const Case cases[] = {
        {"0a1b2c3d-4e5f-6789-abcd-ef0123456789", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"},
        {nullptr, "none"},
        {42, "none"},
        {"not-a-uuid", "none"},
    };
    for (const Case& c : cases) {
        sink->clear();
        Json userInfo = {{"message", {{"method", "getPlatForm"}, {"extra", 1}}}};
        if (!c.profile.is_null()) {
            userInfo["profile"] = c.profile;
        }
        send(RecordingContext({ExtensionItem{userInfo}}));
        const auto lines = recordsWithFormat(receivedLine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().level, LogLevel::info);
        // The message is logged as its compact JSON text, and both arguments are private, so
        // rendering without private values hides them.
        EXPECT_EQ(lines.front().arguments,
                  (std::vector<std::string>{R"({"method":"getPlatForm","extra":1})", c.logged}));
        EXPECT_EQ(renderMessage(lines.front(), false),
                  "Received message from browser.runtime.sendNativeMessage: <private> (profile: <private>)");
    }
}

// Poll does not complete inside send. Its reply arrives only when the main queue is drained, and
// no received line is logged for it.
TEST_F(MessageHandlerTest, APollIsAnsweredOnTheMainQueueWithoutAnInfoLine) {
    const auto request = RecordingContext::withMessage({{"method", "poll"}});
    send(request);
    EXPECT_EQ(request.completions(), 0u);
    testing::drainMainQueue();
    ASSERT_EQ(request.completions(), 1u);
    EXPECT_TRUE(request.reply().has_value());
    EXPECT_TRUE(recordsWithFormat(receivedLine).empty());
}

TEST_F(MessageHandlerTest, ClipboardStoresHtmlOnlyForTheExactHtmlMimeType) {
    struct Case {
        Json mimeType;
        std::string_view type;
    };
    // HTML is stored only for exactly "text/html". Any other case, trailing space, non-string or
    // missing mimetype stores plain text.
    const Case cases[] = {
        {nullptr, UTType::plainText},      {"text/html", UTType::html},
        {"text/plain", UTType::plainText}, {"TEXT/HTML", UTType::plainText},
        {"text/html ", UTType::plainText}, {5, UTType::plainText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printed(c.mimeType));
        const std::string content = "<b>copied</b> " + printed(c.mimeType);
        Json details = {{"content", content}};
        if (!c.mimeType.is_null()) {
            details["mimetype"] = c.mimeType;
        }
        const auto request = RecordingContext::withMessage({{"method", "clipboard"}, {"details", details}});
        send(request);
        // Every successful clipboard write replies {"result": true}.
        EXPECT_EQ(request.reply(), Json({{"result", true}}));
        EXPECT_EQ(pasteboard->value(c.type), content);
        // Setting a value replaces what the pasteboard held under any type.
        const auto other = c.type == UTType::html ? UTType::plainText : UTType::html;
        EXPECT_EQ(pasteboard->value(other), std::nullopt);
    }
}

// A clipboard message with no content must not touch what the pasteboard already holds.
TEST_F(MessageHandlerTest, ClipboardWithoutContentLeavesThePasteboardUnchanged) {
    pasteboard->setValue("kept", UTType::plainText);
    send(RecordingContext::withMessage({{"method", "clipboard"}, {"details", {{"mimetype", "text/html"}}}}));
    EXPECT_EQ(pasteboard->value(UTType::plainText), "kept");
}

TEST_F(MessageHandlerTest, AClipboardThatCannotTakeTheValueIsReportedAsAnError) {
    // Replaces the fixture's pasteboard; TearDown still restores the default afterwards.
    Pasteboard::setGeneral(std::make_shared<FailingPasteboard>());
    const auto request =
        RecordingContext::withMessage({{"method", "clipboard"}, {"details", {{"content", "x"}}}});
    send(request);
    EXPECT_EQ(request.reply(), Json({{"error", "clipboard unavailable"}}));
    EXPECT_EQ(recordsWithFormat("%{public}s - Could not write to clipboard").size(), 1u);
}

TEST_F(MessageHandlerTest, PlatformTextFollowsTheDeviceIdiom) {
    // The reply carries platformText of the current idiom, so each raw value is checked both
    // directly and through a getPlatForm request. Values outside the named ones, and the gaps
    // between them, give "unknown".
    const std::pair<int, const char*> table[] = {
        {-1, "unspecified"}, {0, "ios"},    {1, "ipados"},   {2, "tvos"},    {3, "carplay"},
        {4, "unknown"},      {5, "ipados"}, {6, "visionos"}, {7, "unknown"}, {-2, "unknown"},
    };
    for (const auto& [raw, text] : table) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(platformText(static_cast<UserInterfaceIdiom>(raw)), text);
        Device::current().setUserInterfaceIdiom(static_cast<UserInterfaceIdiom>(raw));
        const auto request = RecordingContext::withMessage({{"method", "getPlatForm"}});
        send(request);
        EXPECT_EQ(request.reply(), Json({{"platform", text}}));
    }
}

TEST_F(MessageHandlerTest, TheDesktopReportsTheMacIdiom) {
    // The idiom TearDown restores is the one the desktop starts with, so tests that change it
    // leave it as they found it.
    EXPECT_EQ(Device::current().userInterfaceIdiom(), UserInterfaceIdiom::mac);
}

TEST_F(MessageHandlerTest, MessagesAndRepliesTravelUnderTheMessageKey) {
    // The message is given under "message" instead of the default key, and the reply must come
    // back under that same key, also for a poll.
    const auto request = RecordingContext::withMessage({{"method", "getPlatForm"}}, "message");
    send(request);
    EXPECT_EQ(request.reply("message"), Json({{"platform", "ipados"}}));

    const auto poll = RecordingContext::withMessage({{"method", "poll"}}, "message");
    send(poll);
    testing::drainMainQueue();
    EXPECT_TRUE(poll.reply("message").has_value());
}

TEST(MessageNameTest, RecognisesTheSevenNamesExactly) {
    EXPECT_EQ(messageName("poll"), MessageName::poll);
    EXPECT_EQ(messageName("getPlatForm"), MessageName::getPlatForm);
    EXPECT_EQ(messageName("download"), MessageName::download);
    EXPECT_EQ(messageName("xhr"), MessageName::xhr);
    EXPECT_EQ(messageName("notification"), MessageName::notification);
    EXPECT_EQ(messageName("clipboard"), MessageName::clipboard);
    EXPECT_EQ(messageName("unknown"), MessageName::unknown);
    // Matching is exact, so a difference in case, spacing or a trailing newline gives no name.
    for (const char* text : {"", "Poll", "XHR", "getPlatform", " poll", "poll\n"}) {
        EXPECT_EQ(messageName(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quillorchard
