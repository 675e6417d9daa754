/*
 * Tests hostChunkFrame, a fast reader for frames written in exactly one layout: optional
 * requestId, then chunk, index and count, in that order with no whitespace. It returns the chunk
 * still escaped. The first test checks that every field it reads agrees with a full JSON parse of
 * the same frame. The second checks that any other frame, valid JSON or not, yields nullopt, so
 * the caller must fall back to the parser.
 */
#include "tools/HostChunkFrame.hpp"

#include <gtest/gtest.h>

#include "platform/values/Json.hpp"

namespace quillorchard {
namespace {

// appendUnescaped hands decoded text to the callback in runs; joining the runs gives the whole
// decoded chunk to compare with the parser's string.
std::string unescaped(std::string_view escapedPiece) {
    std::string text;
    appendUnescaped(escapedPiece, [&text](std::string_view run) { text += run; });
    return text;
}

// What the shortcut reads from a frame is what a JSON parser reads from it.
TEST(HostChunkFrameTest, FramesInTheHostsFormReadAsAParserReadsThem) {
    const std::string frames[] = {
        R"({"requestId":7,"chunk":"{\"a\":\"b\"}","index":0,"count":1})",
        R"({"chunk":"plain","index":3,"count":4})",
        R"({"requestId":0,"chunk":"","index":0,"count":1})",
        R"({"requestId":123456789012345678,"chunk":"x","index":2,"count":999999999999999999})",
        R"({"requestId":1,"chunk":"\\\" \/ \b\f\n\r\t \u0000\u001f\u007F\u0041","index":0,"count":1})",
    };
    for (const std::string& frame : frames) {
        SCOPED_TRACE(frame);
        const auto chunk = hostChunkFrame(frame);
        ASSERT_TRUE(chunk.has_value());
        const Json parsed = Json::parse(frame);
        // The requestId is kept as the number's text, so it is compared with the parser's printed
        // form, or with an empty string when the key is absent.
        EXPECT_EQ(chunk->requestId, parsed.contains("requestId") ? printed(parsed["requestId"]) : "");
        EXPECT_EQ(unescaped(chunk->escapedPiece), parsed["chunk"].get<std::string>());
        EXPECT_EQ(chunk->index, parsed["index"].get<std::int64_t>());
        EXPECT_EQ(chunk->count, parsed["count"].get<std::int64_t>());
    }
}

// Everything else is left to the parser, valid JSON or not.
TEST(HostChunkFrameTest, OtherFramesAreLeftToTheParser) {
    const std::string frames[] = {
        R"({"requestId":-1,"chunk":"x","index":0,"count":1})",
        R"({"requestId":"7","chunk":"x","index":0,"count":1})",
        R"({"requestId":07,"chunk":"x","index":0,"count":1})",
        R"({"requestId":1234567890123456789,"chunk":"x","index":0,"count":1})",
        R"({"requestId":7,"chunk":"x","index":0.0,"count":1})",
        R"({"requestId":7,"chunk":"x","index":0,"count":1e2})",
        R"({"requestId":7, "chunk":"x","index":0,"count":1})",
        R"({"requestId":7,"chunk":"x","index":0,"count":1,"more":true})",
        R"({"requestId":7,"chunk":"x","index":0,"count":1} )",
        R"({"chunk":"x","requestId":7,"index":0,"count":1})",
        R"({"requestId":7,"chunk":"caf\u00e9","index":0,"count":1})",
        R"({"requestId":7,"chunk":"\ud83d\ude00","index":0,"count":1})",
        R"({"requestId":7,"chunk":"\x","index":0,"count":1})",
        R"({"requestId":7,"chunk":"\u00","index":0,"count":1})",
        "{\"requestId\":7,\"chunk\":\"caf\xc3\xa9\",\"index\":0,\"count\":1}",
        "{\"requestId\":7,\"chunk\":\"tab\there\",\"index\":0,\"count\":1}",
        R"({"requestId":7,"chunk":"unterminated)",
        R"({"requestId":7,"chunk":"x","index":0,"count":)",
        R"({"requestId":7,"chunk":5,"index":0,"count":1})",
        R"({"requestId":7,"message":{}})",
        "",
    };
    for (const std::string& frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(hostChunkFrame(frame).has_value());
    }
}

}  // namespace
}  // namespace quillorchard
