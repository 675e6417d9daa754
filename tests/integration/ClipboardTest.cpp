#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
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

// xclip takes the selection in a child that may still be flushing its request when the parent has
// ended, so a paste right after a copy can briefly still see the previous owner.
Selection readClipboardOnce(const std::string& target, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    Selection pasted = readClipboard(target);
    while (pasted.text != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        pasted = readClipboard(target);
    }
    return pasted;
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

// HTML goes out as text/html, everything else as plain UTF-8 text, and each copy replaces what the
// clipboard offered before.
TEST_F(ClipboardTest, ContentIsOfferedUnderTheTargetOfItsMimeTypeOnly) {
    struct Case {
        Json mimeType;
        const char* offered;
        const char* notOffered;
    };
    const Case cases[] = {
        {"text/html", "text/html", "UTF8_STRING"},  {nullptr, "UTF8_STRING", "text/html"},
        {"text/plain", "UTF8_STRING", "text/html"}, {"TEXT/HTML", "UTF8_STRING", "text/html"},
        {"text/html", "text/html", "UTF8_STRING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mimeType.dump());
        const std::string content = "<p>Quill <b>orchard</b> – ü</p>\nfor " + c.mimeType.dump();
        Json details = {{"content", content}};
        if (!c.mimeType.is_null()) {
            details["mimetype"] = c.mimeType;
        }
        ASSERT_EQ(copy(details), Json({{"result", true}}));
        const Selection pasted = readClipboardOnce(c.offered, content);
        EXPECT_EQ(pasted.exitCode, 0);
        EXPECT_EQ(pasted.text, content);
        const std::string targets = readClipboard("TARGETS").text;
        EXPECT_NE(targets.find(c.offered), std::string::npos) << targets;
        EXPECT_EQ(targets.find(c.notOffered), std::string::npos) << targets;
    }
}

// A script text cut inside an emoji reaches the host as a lone surrogate escape.
TEST_F(ClipboardTest, ALoneSurrogateIsCopiedAsTheReplacementCharacter) {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::inherit);
    auto reply = host.requestText(R"({"method":"clipboard","details":{"content":"Title \ud83d"}})");
    ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reply.get()["message"], Json({{"result", true}}));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
    const Selection pasted = readClipboardOnce("UTF8_STRING", "Title \xef\xbf\xbd");
    EXPECT_EQ(pasted.exitCode, 0);
    EXPECT_EQ(pasted.text, "Title \xef\xbf\xbd");
}

struct LoggedReply {
    Json reply;
    std::string log;
};

// One clipboard message to a host of its own, with what the host logged on the way.
LoggedReply copyLogged(const Json& details) {
    auto host =
        Subprocess::spawn({QUILLORCHARD_HOST_PATH},
                          {Subprocess::Stream::pipe, Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    if (!host) {
        return {};
    }
    const Json request = {{"requestId", 1}, {"message", {{"method", "clipboard"}, {"details", details}}}};
    host->writeInput(encodeFrame(printed(request)));
    host->closeInput();
    std::vector<Json> replies;
    FrameReader reader([&](std::string frame) { replies.push_back(Json::parse(frame)); },
                       [](std::uint32_t, std::string_view) {});
    reader.feed(readToEnd(host->outputDescriptor()));
    LoggedReply result{replies.size() == 1 ? replies[0]["message"] : Json(replies),
                       readToEnd(host->errorDescriptor())};
    EXPECT_EQ(host->wait(), 0);
    return result;
}

// Nothing takes the text when the display server does not answer, when there is none, or when its copy
// tool is missing; the script is told, and the log says so.
TEST_F(ClipboardTest, AClipboardThatCannotBeReachedIsReportedAsAnError) {
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* name;
        Environment environment;
    };
    const Case cases[] = {
        {"an X server that does not answer", {{"DISPLAY", ":7999"}}},
        {"no display server", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
        {"empty display names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
        {"no xclip", {{"PATH", "/nonexistent"}}},
        {"no wl-copy", {{"WAYLAND_DISPLAY", "wayland-0"}, {"PATH", "/nonexistent"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<testing::ScopedEnvironment>> environment;
        for (const auto& [name, value] : c.environment) {
            environment.push_back(std::make_unique<testing::ScopedEnvironment>(name, value));
        }
        const LoggedReply copied = copyLogged({{"content", "lost"}});
        environment.clear();
        EXPECT_EQ(copied.reply, Json({{"error", "clipboard unavailable"}}));
        EXPECT_NE(copied.log.find("ERROR org.quillorchard.Quillorchard.Extension "
                                  "Quillorchard_Extension/SafariWebExtensionHandler: beginRequest(with:) - "
                                  "Could not write to clipboard\n"),
                  std::string::npos)
            << copied.log;
    }
}

}  // namespace
}  // namespace quillorchard
