/*
 * Tests the native-messaging wire format from both sides. On the incoming side, FrameReader splits
 * a byte stream into length-prefixed frames, decodeMessageFrame turns a frame into either a Json
 * object or a JsonRefusal, and leadingRequestId reads the id from the first bytes of a dropped
 * frame. textMarks and quicklyParsedJson decide whether simdjson or the bounded parser reads a
 * text. On the outgoing side, ReplyFrames cuts replies into frames, and the receive helper joins
 * them back with ReplyDecoder, reading them as the other end would. Incoming bytes always pass
 * through ReadFrames, which records each whole frame and each oversize notice.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/LeadingRequestId.hpp"
#include "platform/nativemessaging/QuickJson.hpp"
#include "platform/nativemessaging/ReplyFrames.hpp"
#include "platform/nativemessaging/TextMarks.hpp"
#include "platform/values/Base64.hpp"
#include "tools/ReplyDecoder.hpp"

namespace quillorchard {
namespace {

// Collects both FrameReader callbacks: each whole frame, and, for each frame over the limit, its
// declared length and its first bytes. The lambdas capture this, so a copy of a ReadFrames would
// keep filling the original's vectors.
struct ReadFrames {
    std::vector<std::string> frames;
    std::vector<std::uint32_t> oversize;
    std::vector<std::string> heads;
    FrameReader reader{[this](std::string frame) { frames.push_back(std::move(frame)); },
                       [this](std::uint32_t length, std::string_view head) {
                           oversize.push_back(length);
                           heads.emplace_back(head);
                       }};
};

// Copies the integer's bytes in host byte order into a four-byte prefix, letting a test send a
// header with no body behind it.
std::string header(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

TEST(FrameReaderTest, FramesComeOutWholeHoweverTheBytesAreSplit) {
    const std::string stream =
        encodeFrame(R"({"method":"poll"})") + encodeFrame("") + encodeFrame(R"({"a":"ü"})");
    // Every piece size from one byte up to the whole stream is tried. This makes cuts land inside
    // headers, inside bodies, inside the two-byte ü and between frames, while the empty frame must
    // still be delivered.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        ReadFrames read;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            read.reader.feed(std::string_view(stream).substr(at, piece));
        }
        ASSERT_EQ(read.frames, (std::vector<std::string>{R"({"method":"poll"})", "", R"({"a":"ü"})"}))
            << "piece size " << piece;
        // After the last byte, no partial frame may still be pending.
        EXPECT_FALSE(read.reader.isInsideFrame());
    }
}

TEST(FrameReaderTest, OversizeFramesAreReadPastWithoutStoppingTheStream) {
    ReadFrames read;
    // One byte past the limit is the smallest length the reader must drop.
    const std::uint32_t oversize = maximumIncomingFrameLength + 1;
    read.reader.feed(header(oversize));
    // The head arrives in pieces that straddle its end.
    std::string start = R"({"requestId":7,"message":)";
    // The head is padded with '[' to ten bytes past droppedFrameHeadLength. The reported head must
    // be cut at exactly that length, even though its end falls in the middle of a fed piece.
    start.resize(droppedFrameHeadLength + 10, '[');
    for (std::size_t at = 0; at < start.size(); at += 100) {
        read.reader.feed(std::string_view(start).substr(at, 100));
    }
    EXPECT_EQ(read.heads, std::vector<std::string>{start.substr(0, droppedFrameHeadLength)});
    const std::string block(1 << 20, 'x');
    // The rest of the declared body is fed in 1 MiB blocks, and no frame may come out while it is
    // being skipped.
    std::uint32_t left = oversize - static_cast<std::uint32_t>(start.size());
    while (left > 0) {
        const std::uint32_t take = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        read.reader.feed(std::string_view(block).substr(0, take));
        left -= take;
        EXPECT_TRUE(read.frames.empty());
    }
    // A normal frame right after the skipped body shows the reader picks up the next header. The
    // oversize callback must have fired exactly once.
    read.reader.feed(encodeFrame("{}"));
    EXPECT_EQ(read.oversize, std::vector<std::uint32_t>{oversize});
    EXPECT_EQ(read.heads.size(), 1u);
    EXPECT_EQ(read.frames, std::vector<std::string>{"{}"});
}

// A frame of exactly maximumIncomingFrameLength bytes is still kept, so the limit is inclusive.
TEST(FrameReaderTest, TheLargestAllowedFrameIsKept) {
    ReadFrames read;
    read.reader.feed(header(maximumIncomingFrameLength));
    read.reader.feed(std::string(maximumIncomingFrameLength, ' '));
    EXPECT_TRUE(read.oversize.empty());
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames.front().size(), maximumIncomingFrameLength);
}

// A frame of n values: the object, "method" and its text, the list, and n - 3 zeros in it.
std::string frameOfValues(std::size_t values) {
    std::string zeros;
    zeros.reserve(2 * values);
    // The count starts at 3 because the object, the method text and the list are already counted.
    // For example, frameOfValues(5) gives a list of two zeros, "0" then ",0".
    for (std::size_t i = 3; i < values; ++i) {
        zeros += i > 3 ? ",0" : "0";
    }
    return R"({"method":"getPlatForm","a":[)" + zeros + "]}";
}

TEST(DecodeMessageFrame, OnlyJsonObjectsWithinTheLimitsAreMessages) {
    struct Case {
        std::string frame;
        const char* reason;
    };
    // Each frame is paired with the exact reason it is refused, or null when it must decode. For
    // depth, the object counts as one level: the object plus maximumMessageDepth - 1 lists passes,
    // while one more list is refused. Brackets inside a string count for nothing.
    const Case cases[] = {
        {R"({"method":"poll"})", nullptr},
        {"  {}  ", nullptr},
        {"", "not JSON"},
        {"{", "not JSON"},
        {"{} {}", "not JSON"},
        {"{\"a\":\"\xff\"}", "not JSON"},
        {"{\"a\":\"\\ud800\"", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {"42", "not a JSON object"},
        {"null", "not a JSON object"},
        {"{\"a\":" + std::string(maximumMessageDepth - 1, '[') + std::string(maximumMessageDepth - 1, ']') +
             "}",
         nullptr},
        {"{\"a\":" + std::string(maximumMessageDepth, '[') + std::string(maximumMessageDepth, ']') + "}",
         "nested too deeply"},
        {"{\"a\":\"" + std::string(10000, '[') + "\"}", nullptr},
        {frameOfValues(maximumMessageValues), nullptr},
        {frameOfValues(maximumMessageValues + 1), "more than 400000 values"},
        // Counted before anything is parsed beyond the cap, even when the text goes bad later.
        {frameOfValues(maximumMessageValues + 1) + "garbage", "more than 400000 values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.substr(0, 40));
        const auto decoded = decodeMessageFrame(c.frame);
        if (c.reason == nullptr) {
            EXPECT_TRUE(std::holds_alternative<Json>(decoded));
        } else {
            ASSERT_TRUE(std::holds_alternative<JsonRefusal>(decoded));
            EXPECT_EQ(std::get<JsonRefusal>(decoded).reason, c.reason);
        }
    }
}

TEST(DecodeMessageFrame, EachRefusalTellsTheSenderWhy) {
    // The error is the text sent back to the sender, and it is coarser than the reason. Text that
    // cannot be parsed and a JSON value that is not an object both give the same error.
    const std::pair<std::string, std::string_view> cases[] = {
        {"{\"a\":", "message is not valid JSON"},
        {"[1]", "message is not valid JSON"},
        {"{\"a\":" + std::string(maximumMessageDepth, '[') + std::string(maximumMessageDepth, ']') + "}",
         "message too deeply nested"},
        {frameOfValues(maximumMessageValues + 1), "message has too many values"},
    };
    for (const auto& [frame, error] : cases) {
        SCOPED_TRACE(frame.substr(0, 40));
        const auto decoded = decodeMessageFrame(frame);
        ASSERT_TRUE(std::holds_alternative<JsonRefusal>(decoded));
        EXPECT_EQ(std::get<JsonRefusal>(decoded).error, error);
    }
}

TEST(LeadingRequestIdTest, ReadsANumberOrTextRightAfterTheOpeningBraceWithinTheHead) {
    // Spaces as long as the whole head, placed before the key, push the id out of the head
    // entirely, so it must not be found.
    const std::string padding(droppedFrameHeadLength, ' ');
    // Only a number or a string counts, and only as the first member named exactly requestId,
    // ending within the head. A number needs a byte after it to show it has ended, so a bare 7 at
    // the end gives nothing. A value beyond a double, such as 1e999, is refused. The opening
    // {"requestId":" is 14 bytes, so length - 15 q's plus the closing quote fill the head exactly,
    // and one more q pushes the quote out.
    const std::pair<std::string, std::optional<Json>> cases[] = {
        {R"({"requestId":7,"message":{)", Json(7)},
        {" {\n\t\"requestId\" :  -12.5e1 }", Json(-125.0)},
        {R"({"requestId":"a\"b\u00e9","message")", Json("a\"b\u00e9")},
        // A lone surrogate is mended as the whole frame would be.
        {R"({"requestId":"x\ud800",)", Json("x\ufffd")},
        {R"({"requestId":18446744073709551615,)", Json(18446744073709551615ull)},
        {R"({"requestId":7)", std::nullopt},
        {R"({"requestId":"open)", std::nullopt},
        {R"({"requestId":[7],)", std::nullopt},
        {R"({"requestId":{},)", std::nullopt},
        {R"({"requestId":null,)", std::nullopt},
        {R"({"requestId":true,)", std::nullopt},
        {R"({"requestId":1e999,)", std::nullopt},
        {R"({"requestId":"\x",)", std::nullopt},
        {R"({"message":{},"requestId":7})", std::nullopt},
        {R"({"requestid":7,)", std::nullopt},
        {R"(["requestId",7])", std::nullopt},
        {"", std::nullopt},
        {"{" + padding + R"("requestId":7,)", std::nullopt},
        // Exactly at the end of the head: the closing quote is the last byte read.
        {R"({"requestId":")" + std::string(droppedFrameHeadLength - 15, 'q') + "\"",
         Json(std::string(droppedFrameHeadLength - 15, 'q'))},
        {R"({"requestId":")" + std::string(droppedFrameHeadLength - 14, 'q') + "\"", std::nullopt},
    };
    for (const auto& [frame, requestId] : cases) {
        SCOPED_TRACE(frame.substr(0, 60));
        EXPECT_EQ(leadingRequestId(frame), requestId);
    }
}

TEST(DecodeMessageFrame, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
    const std::string replacement = "\xef\xbf\xbd";
    const std::string clef = "\xf0\x9d\x84\x9e";
    // A high surrogate followed by a low one forms a single character. Either half without its
    // partner becomes U+FFFD, and the escape after it is read on its own.
    const std::pair<std::string, std::string> cases[] = {
        {R"(\ud800)", replacement},
        {R"(\uDBFF!)", replacement + "!"},
        {R"(\udc00)", replacement},
        {R"(a\ud834\udd1eb)", "a" + clef + "b"},
        {R"(\ud834\ud834\udd1e)", replacement + clef},
        {R"(\udd1e\ud834)", replacement + replacement},
        {R"(\ud800\n)", replacement + "\n"},
        {R"(\ud800\u0041)", replacement + "A"},
        // An escaped backslash before "ud800" is no escape at all.
        {R"(\\ud800)", R"(\ud800)"},
        {R"(\"\ud800)", "\"" + replacement},
    };
    for (const auto& [escaped, text] : cases) {
        SCOPED_TRACE(escaped);
        // Each case sits in a value between a key and a second value that also hold lone
        // surrogates, so mending is checked in keys and values alike.
        const auto decoded = decodeMessageFrame(R"({"k\ud800":")" + escaped + R"(","b":"\udfff"})");
        ASSERT_TRUE(std::holds_alternative<Json>(decoded));
        const Json expected = {{"k" + replacement, text}, {"b", replacement}};
        EXPECT_EQ(std::get<Json>(decoded), expected);
    }
}

TEST(DecodeMessageFrame, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    struct Case {
        std::string frame;
        Json expected;
    };
    std::string manyKeys = "{";
    Json manyExpected = Json::object();
    // A thousand members cycle over 100 keys, so each key repeats ten times. The keys keep their
    // first-seen order k0 to k99 and end with the values 900 to 999.
    for (int i = 0; i < 1000; ++i) {
        manyKeys += "\"k" + std::to_string(i % 100) + "\":" + std::to_string(i) + ",";
        manyExpected["k" + std::to_string(i % 100)] = i;
    }
    // The trailing comma becomes the closing brace.
    manyKeys.back() = '}';
    const Case cases[] = {
        {R"({"a":1,"b":2,"a":3})", Json::parse(R"({"a":3,"b":2})")},
        {R"({"b":{"x":1,"x":[2]},"a":0,"b":{"y":5}})", Json::parse(R"({"b":{"y":5},"a":0})")},
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"a":8})",
         Json::parse(R"({"a":8,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7})")},
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"h":9})",
         Json::parse(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":9})")},
        {manyKeys, manyExpected},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeMessageFrame(c.frame);
        ASSERT_TRUE(std::holds_alternative<Json>(decoded));
        // Comparing the printed text also checks the order of the members, not only their values.
        EXPECT_EQ(printed(std::get<Json>(decoded)), printed(c.expected));
    }
}

TEST(TextMarks, EachMarkIsFoundWhereverItStands) {
    // Every length and place around the 16-byte steps, the tail after them included.
    for (std::size_t length = 1; length <= 48; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(std::to_string(length) + " bytes, mark at " + std::to_string(at));
            for (const char mark : {'[', ':', ',', '\\', '-'}) {
                std::string text(length, 'a');
                text[at] = mark;
                const TextMarks marks = textMarks(text);
                // A bracket, a colon or a comma each count as one value separator, while a
                // backslash or a minus is only flagged.
                EXPECT_EQ(marks.valueSeparators, mark == '\\' || mark == '-' ? 0u : 1u) << mark;
                EXPECT_EQ(marks.hasBackslash, mark == '\\');
                EXPECT_EQ(marks.hasMinus, mark == '-');
            }
        }
    }
    // Lanes are summed every 255 steps: a count past that many steps of separators in every lane.
    const std::string separators = std::string(255 * 16 * 3 + 5, ',') + "[:";
    EXPECT_EQ(textMarks(separators).valueSeparators, separators.size());
    // n separators can divide at most n + 1 values, so mostValues is the separator count plus one.
    EXPECT_EQ(textMarks(separators).mostValues(), separators.size() + 1);
}

// Returns true when the simdjson path accepts the text. False means the frame would go to the
// bounded parser instead.
bool readBySimdjson(std::string text) {
    return quicklyParsedJson(text, textMarks(text)).has_value();
}

TEST(DecodeMessageFrame, ValuesReadTheSameWhicheverParserReadsThem) {
    // A "-0" anywhere sends a text to the bounded parser; without one, simdjson reads what it can.
    struct Case {
        std::string_view literal;
        bool readBySimdjson;
    };
    const Case cases[] = {
        {"0", true},
        {"5", true},
        {"-5", true},
        {"1.5", true},
        {"-1.25", true},
        {"1e5", true},
        {"2E-3", true},
        {"9223372036854775807", true},
        {"9223372036854775808", true},
        {"18446744073709551615", true},
        {"-9223372036854775808", true},
        {"true", true},
        {"null", true},
        {R"("\u0000\"\\\/\b\f\n\r\t")", true},
        {R"("\ud83d\ude00 \u00e9 Ã©")", true},
        {R"([{"b":[]},{}])", true},
        // Beyond 64 bits: the bounded parser makes them fractional.
        {"18446744073709551616", false},
        {"-9223372036854775809", false},
        {"123456789012345678901234567890", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        // Each literal is decoded twice: alone, and beside a "-0" key that forces the bounded
        // parser. The type and the printed form must then match between the two.
        const std::string text = R"({"a":)" + std::string(c.literal) + "}";
        EXPECT_EQ(readBySimdjson(text), c.readBySimdjson);
        const auto quick = decodeMessageFrame(text);
        const auto bounded = decodeMessageFrame(R"({"a":)" + std::string(c.literal) + R"(,"-0":0})");
        ASSERT_TRUE(std::holds_alternative<Json>(quick));
        ASSERT_TRUE(std::holds_alternative<Json>(bounded));
        const Json& quickValue = std::get<Json>(quick)["a"];
        const Json& boundedValue = std::get<Json>(bounded)["a"];
        EXPECT_EQ(quickValue.type(), boundedValue.type());
        EXPECT_EQ(printed(quickValue), printed(boundedValue));
    }
    EXPECT_FALSE(readBySimdjson(R"({"a":-0})")) << "simdjson loses the sign of a whole -0";
    EXPECT_FALSE(readBySimdjson(frameOfValues(maximumMessageValues + 1)));
    // A list of n values has n - 1 commas after its bracket: the bound is exact for it.
    const auto zeros = [](std::size_t count) {
        std::string list = "[0";
        for (std::size_t i = 1; i < count; ++i) {
            list += ",0";
        }
        return list + "]";
    };
    // With its bracket counted, zeros(n) has n separators and n + 1 values. So
    // zeros(maximumMessageValues - 1) sits exactly at the cap, and one more zero passes it.
    EXPECT_TRUE(readBySimdjson(zeros(maximumMessageValues - 1)));
    EXPECT_FALSE(readBySimdjson(zeros(maximumMessageValues)));
    // 1e400 overflows a double, and the quick path does not take it.
    EXPECT_FALSE(readBySimdjson(R"({"a":1e400})"));

    // Long strings, one of which takes over the text's buffer.
    const std::string first = std::string(1536 * 1024, 'x') + "\\n\\\"" + std::string(10, 'y');
    const std::string second(1024 * 1024 + 1, 'z');
    const std::string longText = R"({"a":")" + first + R"(","b":")" + second + R"("})";
    // The quick parser gets a copy, because one long string may take over its buffer, while
    // longText is still needed for the bounded run.
    std::string parsed = longText;
    const std::optional<Json> quick = quicklyParsedJson(parsed, textMarks(parsed));
    ASSERT_TRUE(quick.has_value());
    const auto bounded = decodeMessageFrame(longText.substr(0, longText.size() - 1) + R"(,"-0":0})");
    ASSERT_TRUE(std::holds_alternative<Json>(bounded));
    EXPECT_EQ(quick->at("a"), std::get<Json>(bounded)["a"]);
    // The escapes \n and \" are two characters each but decode to one byte each, so the decoded
    // string is two bytes shorter than the first text.
    EXPECT_EQ(quick->at("a").get_ref<const std::string&>().size(), first.size() - 2);
    EXPECT_EQ(quick->at("b"), second);
}

// Collects every frame that ReplyFrames writes. It checks that writing succeeds and that count()
// predicted how many frames would come.
std::vector<std::string> replyFrames(const Json& reply, const std::optional<Json>& requestId,
                                     std::size_t frameLimit = maximumOutgoingFrameLength,
                                     std::optional<SharedMember> sharedMember = std::nullopt) {
    const ReplyFrames frames(reply, std::move(sharedMember), requestId, frameLimit);
    std::vector<std::string> all;
    EXPECT_TRUE(frames.write([&all](std::string_view frame) {
        all.emplace_back(frame);
        return true;
    }));
    EXPECT_EQ(all.size(), frames.count());
    return all;
}

// Reads and decodes frames as the receiving side does, joining chunks back into replies.
std::vector<Json> receive(const std::vector<std::string>& frames, std::size_t frameLimit) {
    std::vector<Json> replies;
    ReplyDecoder decoder;
    ReadFrames read;
    for (const std::string& frame : frames) {
        // frame.size() - 4 is the body without its length prefix, and each body must fit the limit
        // given to ReplyFrames.
        EXPECT_LE(frame.size() - 4, frameLimit);
        read.reader.feed(frame);
    }
    for (std::string& body : read.frames) {
        // As a browser reads each frame: a character cut between two frames would be invalid UTF-8.
        EXPECT_TRUE(Json::accept(body)) << body;
        // The decoder yields a Json only once a whole reply has been joined. Other results are
        // skipped, but none may be Undecodable.
        auto decoded = decoder.add(std::move(body));
        EXPECT_FALSE(std::holds_alternative<ReplyDecoder::Undecodable>(decoded));
        if (auto* reply = std::get_if<Json>(&decoded)) {
            replies.push_back(std::move(*reply));
        }
    }
    return replies;
}

TEST(ReplyFramesTest, SmallRepliesGoOutInOneFrame) {
    const Json reply = {{"requestId", 3}, {"message", {{"platform", "ipados"}}}};
    const auto frames = replyFrames(reply, Json(3));
    ASSERT_EQ(frames.size(), 1u);
    // A reply this small goes out as its plain printed text in a single frame, byte for byte.
    EXPECT_EQ(frames.front(), encodeFrame(printed(reply)));
}

TEST(ReplyFramesTest, LargeRepliesAreChunkedWithinTheLimitAndJoinBack) {
    // Multi-byte characters and characters that grow when escaped must neither be cut nor overflow, in one
    // long string and in many short ones, which print in many pieces before the first frame is full.
    // Short plain strings go out with their quotes in one piece, whose quotes a chunk must escape.
    const std::string awkward = std::string("\"\\\n\x01/ü€𝄞") + std::string(50, 'a');
    std::string longString;
    Json shortStrings = Json::array();
    Json shortPlainStrings = Json::object();
    while (longString.size() < 5000) {
        longString += awkward;
    }
    while (shortStrings.size() < 600) {
        shortStrings.push_back("a\"ü");
        shortPlainStrings["key " + std::to_string(shortPlainStrings.size())] = "plain";
    }
    struct Case {
        std::optional<Json> requestId;
        std::size_t limit;
    };
    // Small limits force many chunks. A text id, no id and a larger limit each change how much
    // room every chunk has around its envelope.
    const Case cases[] = {
        {Json(12), 200},
        {Json("request-with-text-id"), 257},
        {std::nullopt, 199},
        {Json(1), 4096},
    };
    for (const Json& content : {Json(longString), shortStrings, shortPlainStrings}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.limit);
            Json reply = {{"message", {{"event", {{"data", content}}}, {"id", 0}, {"to", 100}}}};
            // The requestId goes into the reply only when the case has one, matching the id passed
            // to ReplyFrames.
            if (c.requestId) {
                reply["requestId"] = *c.requestId;
            }
            const auto frames = replyFrames(reply, c.requestId, c.limit);
            // Every case must need more than one frame, so chunking is exercised each time.
            ASSERT_GT(frames.size(), 1u);
            const auto replies = receive(frames, c.limit);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies.front(), reply);
        }
    }
}

TEST(ReplyFramesTest, NoLimitCutsACharacterOrAnEscape) {
    // Characters of every length and escapes that grow again in a chunk, so that across the limits
    // some cut would fall inside each kind.
    std::string text;
    while (text.size() < 3000) {
        // Each repeat of the pattern is 14 raw bytes: 2 for ü, 3 for €, 4 for 𝄞, and 1 each for
        // the quote, backslash, newline, control byte and letter. Several of these grow when
        // escaped.
        text += "\u00fc\u20ac\U0001D11E\"\\\n\x01a";
    }
    const Json reply = {{"message", {{"data", text}}}};
    // Stepping the limit by one byte across 64 values moves the cuts to many different offsets
    // within the pattern.
    for (std::size_t limit = 120; limit < 184; ++limit) {
        SCOPED_TRACE(limit);
        const auto replies = receive(replyFrames(reply, std::nullopt, limit), limit);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies.front(), reply);
    }
}

TEST(ReplyFramesTest, ASharedMemberIsPrintedAsTheReplysLastMember) {
    const Json envelope = {{"requestId", 5}};
    const Json whole = {{"requestId", 5},
                        {"message", {{"event", {{"data", std::string(3000, 'c') + "\"ü"}}}}}};
    // The message is held through a shared pointer beside an envelope that lacks it. It must print
    // as if it were the envelope's last member.
    const SharedMember member{"message", std::make_shared<const Json>(whole["message"])};
    for (const std::size_t limit : {std::size_t{200}, maximumOutgoingFrameLength}) {
        SCOPED_TRACE(limit);
        const ReplyFrames frames(envelope, member, Json(5), limit);
        std::vector<std::string> written;
        ASSERT_TRUE(frames.write([&written](std::string_view frame) {
            written.emplace_back(frame);
            return true;
        }));
        // textLength counts the whole printed reply, including the shared member.
        EXPECT_EQ(frames.textLength(), printed(whole).size());
        const auto replies = receive(written, limit);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(printed(replies.front()), printed(whole));
    }
}

TEST(ReplyFramesTest, ARealSizedReplyOverOneMebibyteIsChunked) {
    // Long strings are scanned for escapes once and the findings reused for the frames: escapes and
    // characters that are not ASCII deep inside long plain stretches must still be escaped where they are.
    const std::string plain(3 * 1024 * 1024, 'b');
    const std::string broken = std::string(300 * 1024, 'b') + "\"\n" + std::string(700 * 1024, 'c') + "ü" +
                               std::string(200 * 1024, 'd') + "\\";
    struct Case {
        Json data;
        std::size_t frames;
    };
    const Case cases[] = {
        {plain, 4},
        {Json::array({broken, std::string(100 * 1024, 'e'), broken}), 3},
    };
    for (const Case& c : cases) {
        const Json reply = {{"requestId", 1}, {"message", {{"data", c.data}}}};
        const auto frames = replyFrames(reply, Json(1));
        // The frame counts are fixed, so a change in how chunks are filled shows up here even when
        // the joined reply still matches.
        EXPECT_EQ(frames.size(), c.frames);
        const auto replies = receive(frames, maximumOutgoingFrameLength);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies.front(), reply);
    }
}

// A body held as bytes is counted from its length and encoded only while the frames are built: the frames
// must be those of the same reply holding the Base64 text, wherever the cuts fall.
TEST(ReplyFramesTest, ABinaryValueGoesOutAsTheFramesOfItsBase64Text) {
    const auto framesOf = [](const Json& envelope, const Json& message, std::size_t limit) {
        return replyFrames(envelope, envelope["requestId"], limit,
                           SharedMember{"message", std::make_shared<const Json>(message)});
    };
    // Both lengths leave one byte over a multiple of three (100 = 33 * 3 + 1, and 3 MiB + 1
    // likewise), so the Base64 text ends with a padded group.
    for (const std::size_t length : {std::size_t{100}, std::size_t{3 * 1024 * 1024 + 1}}) {
        for (const std::size_t limit : {std::size_t{200}, maximumOutgoingFrameLength}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, limit " + std::to_string(limit));
            std::string bytes(length, '\0');
            for (std::size_t i = 0; i < length; ++i) {
                // The bytes vary with their position and include values at or above 0x80, so the
                // body is not plain text.
                bytes[i] = static_cast<char>(i * 31 + i / 1000);
            }
            const auto event = [](Json responseData) {
                return Json{
                    {"event", {{"data", {{"readyState", 4}, {"responseData", std::move(responseData)}}}}},
                    {"id", 7},
                    {"to", 100}};
            };
            const Json envelope = {{"requestId", 9}};
            const auto binary = framesOf(
                envelope, event(Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))), limit);
            // A binary body and its Base64 text must give identical lists of frames.
            EXPECT_EQ(binary, framesOf(envelope, event(base64Encoded(bytes)), limit));
            // Both a reply of one frame and the cuts of a chunked one are compared.
            EXPECT_EQ(binary.size() > 1, limit == 200 || length > limit);
        }
    }
}

TEST(ReplyFramesTest, NoFramesWhenTheRequestIdLeavesNoRoom) {
    // A 300-character id cannot fit within a 256-byte frame, and ReplyFrames then yields no frames
    // at all.
    const Json requestId = std::string(300, 'r');
    const Json reply = {{"requestId", requestId}, {"message", {{"data", std::string(1000, 'b')}}}};
    EXPECT_TRUE(replyFrames(reply, requestId, 256).empty());
}

}  // namespace
}  // namespace quillorchard
