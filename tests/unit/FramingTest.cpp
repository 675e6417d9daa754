#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "platform/nativemessaging/ChunkAssembler.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

namespace quillorchard {
namespace {

struct ReadFrames {
    std::vector<std::string> frames;
    std::vector<std::uint32_t> oversize;
    FrameReader reader{[this](std::string frame) { frames.push_back(std::move(frame)); },
                       [this](std::uint32_t length) { oversize.push_back(length); }};
};

std::string header(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

TEST(FrameReaderTest, FramesComeOutWholeHoweverTheBytesAreSplit) {
    const std::string stream =
        encodeFrame(R"({"method":"poll"})") + encodeFrame("") + encodeFrame(R"({"a":"ü"})");
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        ReadFrames read;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            read.reader.feed(std::string_view(stream).substr(at, piece));
        }
        ASSERT_EQ(read.frames, (std::vector<std::string>{R"({"method":"poll"})", "", R"({"a":"ü"})"}))
            << "piece size " << piece;
        EXPECT_FALSE(read.reader.isInsideFrame());
    }
}

TEST(FrameReaderTest, OversizeFramesAreReadPastWithoutStoppingTheStream) {
    ReadFrames read;
    const std::uint32_t oversize = maximumIncomingFrameLength + 1;
    read.reader.feed(header(oversize));
    const std::string block(1 << 20, 'x');
    std::uint32_t left = oversize;
    while (left > 0) {
        const std::uint32_t take = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        read.reader.feed(std::string_view(block).substr(0, take));
        left -= take;
        EXPECT_TRUE(read.frames.empty());
    }
    read.reader.feed(encodeFrame("{}"));
    EXPECT_EQ(read.oversize, std::vector<std::uint32_t>{oversize});
    EXPECT_EQ(read.frames, std::vector<std::string>{"{}"});
}

TEST(FrameReaderTest, TheLargestAllowedFrameIsKept) {
    ReadFrames read;
    read.reader.feed(header(maximumIncomingFrameLength));
    read.reader.feed(std::string(maximumIncomingFrameLength, ' '));
    EXPECT_TRUE(read.oversize.empty());
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames.front().size(), maximumIncomingFrameLength);
}

TEST(DecodeMessageFrame, OnlyJsonObjectsAreMessages) {
    struct Case {
        std::string frame;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"method":"poll"})", nullptr},
        {"  {}  ", nullptr},
        {"", "not JSON"},
        {"{", "not JSON"},
        {"{\"a\":\"\xff\"}", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {"42", "not a JSON object"},
        {"null", "not a JSON object"},
        {"{\"a\":" + std::string(maximumMessageDepth, '[') + std::string(maximumMessageDepth, ']') + "}",
         "nested too deeply"},
        {"{\"a\":\"" + std::string(10000, '[') + "\"}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.substr(0, 40));
        const auto decoded = decodeMessageFrame(c.frame);
        if (c.reason == nullptr) {
            EXPECT_TRUE(std::holds_alternative<Json>(decoded));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
            EXPECT_EQ(std::get<std::string>(decoded), c.reason);
        }
    }
}

// Decodes frames as the receiving side does and joins chunks back into replies.
std::vector<Json> receive(const std::vector<std::string>& frames, std::size_t frameLimit) {
    std::vector<Json> replies;
    ChunkAssembler chunks;
    ReadFrames read;
    for (const std::string& frame : frames) {
        EXPECT_LE(frame.size() - 4, frameLimit);
        read.reader.feed(frame);
    }
    for (const std::string& body : read.frames) {
        auto decoded = decodeMessageFrame(body);
        EXPECT_TRUE(std::holds_alternative<Json>(decoded)) << body;
        if (auto* frame = std::get_if<Json>(&decoded)) {
            if (auto reply = chunks.add(std::move(*frame))) {
                replies.push_back(std::move(*reply));
            }
        }
    }
    return replies;
}

TEST(ReplyFramesTest, SmallRepliesGoOutInOneFrame) {
    const Json reply = {{"requestId", 3}, {"message", {{"platform", "ipados"}}}};
    const auto frames = replyFrames(reply, Json(3));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.front(), encodeFrame(printed(reply)));
}

TEST(ReplyFramesTest, LargeRepliesAreChunkedWithinTheLimitAndJoinBack) {
    // Multi-byte characters and characters that grow when escaped must neither be cut nor overflow.
    const std::string awkward = std::string("\"\\\n\x01/ü€𝄞") + std::string(50, 'a');
    std::string content;
    while (content.size() < 5000) {
        content += awkward;
    }
    struct Case {
        std::optional<Json> requestId;
        std::size_t limit;
    };
    const Case cases[] = {
        {Json(12), 200},
        {Json("request-with-text-id"), 257},
        {std::nullopt, 199},
        {Json(1), 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Json reply = {{"message", {{"event", {{"data", content}}}, {"id", 0}, {"to", 100}}}};
        if (c.requestId) {
            reply["requestId"] = *c.requestId;
        }
        const auto frames = replyFrames(reply, c.requestId, c.limit);
        ASSERT_GT(frames.size(), 1u);
        const auto replies = receive(frames, c.limit);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies.front(), reply);
    }
}

TEST(ReplyFramesTest, ARealSizedReplyOverOneMebibyteIsChunked) {
    const Json reply = {{"requestId", 1}, {"message", {{"data", std::string(3 * 1024 * 1024, 'b')}}}};
    const auto frames = replyFrames(reply, Json(1));
    EXPECT_EQ(frames.size(), 4u);
    const auto replies = receive(frames, maximumOutgoingFrameLength);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies.front(), reply);
}

TEST(ReplyFramesTest, NoFramesWhenTheRequestIdLeavesNoRoom) {
    const Json requestId = std::string(300, 'r');
    const Json reply = {{"requestId", requestId}, {"message", {{"data", std::string(1000, 'b')}}}};
    EXPECT_TRUE(replyFrames(reply, requestId, 256).empty());
}

}  // namespace
}  // namespace quillorchard
