#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/io/Descriptor.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

struct Selection {
    int exitCode;
    std::string text;
};

// What a program pasting from the clipboard with the given target receives.
Selection readClipboard(const std::string& target) {
    auto xclip = Subprocess::spawn(
        {"xclip", "-o", "-selection", "clipboard", "-t", target},
        {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
    if (!xclip) {
        return {-1, {}};
    }
    std::string text = readToEnd(xclip->outputDescriptor());
    return {xclip->wait(), std::move(text)};
}

Json copy(const Json& details, Subprocess::Stream hostErrors = Subprocess::Stream::inherit) {
    HostClient host(QUILLORCHARD_HOST_PATH, hostErrors);
    Json reply = host.request({{"method", "clipboard"}, {"details", details}}).get();
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
    return reply["message"];
}

class ClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0') << "run under an X server (xvfb-run)";
        ::unsetenv("WAYLAND_DISPLAY");
    }
};

TEST_F(ClipboardTest, HtmlIsOfferedAsTextHtmlOnly) {
    const std::string html = "<p>Quill <b>orchard</b> – ü</p>";
    ASSERT_EQ(copy({{"mimetype", "text/html"}, {"content", html}}), Json({{"result", true}}));
    const Selection pasted = readClipboard("text/html");
    EXPECT_EQ(pasted.exitCode, 0);
    EXPECT_EQ(pasted.text, html);
    // The HTML replaced what the clipboard held before: no plain text is offered beside it.
    const std::string targets = readClipboard("TARGETS").text;
    EXPECT_NE(targets.find("text/html"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
}

TEST_F(ClipboardTest, EverythingElseIsOfferedAsPlainUtf8Text) {
    for (const Json& mimeType : {Json(nullptr), Json("text/plain"), Json("TEXT/HTML")}) {
        const std::string text = "plain ünïcode text for " + mimeType.dump() + "\nsecond line";
        Json details = {{"content", text}};
        if (!mimeType.is_null()) {
            details["mimetype"] = mimeType;
        }
        ASSERT_EQ(copy(details), Json({{"result", true}}));
        const Selection pasted = readClipboard("UTF8_STRING");
        EXPECT_EQ(pasted.exitCode, 0);
        EXPECT_EQ(pasted.text, text);
        const std::string targets = readClipboard("TARGETS").text;
        EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
        EXPECT_EQ(targets.find("text/html"), std::string::npos) << targets;
    }
}

TEST_F(ClipboardTest, AClipboardThatCannotBeReachedIsReportedAsAnError) {
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":7999", 1);
    const Json reply = copy({{"content", "lost"}}, Subprocess::Stream::discard);
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(reply, Json({{"error", "clipboard unavailable"}}));
}

}  // namespace
}  // namespace quillorchard
