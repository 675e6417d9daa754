/*
 * Tests ReplyDecoder, which takes one frame of text at a time through add and answers with a
 * variant Outcome. The outcome is a parsed Json reply, a pending marker while a chunked reply is
 * still incomplete, or undecodable. Plain frames are checked against what Json::parse reads from
 * the same text. Chunk frames carrying requestId, chunk, index and count are built by chunkFrame
 * from pieces made by cut, and must join back into the same reply only when every piece arrives in
 * order. Most tests use a fresh decoder per case; a few feed several sequences to one decoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "tests/unit/support/SameReading.hpp"
#include "tools/ReplyDecoder.hpp"

namespace quillorchard {
namespace {

// The order must match the order of Outcome's alternatives, because kindOf turns the variant's
// index straight into a Kind: index 0 is the Json reply, 1 pending and 2 undecodable.
enum class Kind { reply, pending, undecodable };

using Outcome = ReplyDecoder::Outcome;

Kind kindOf(const Outcome& outcome) {
    return static_cast<Kind>(outcome.index());
}

// Each text goes to a fresh decoder as one plain frame, and the reply must read as Json::parse
// reads the same text: integer extremes, doubles, escapes, nesting, spacing and repeated keys.
TEST(ReplyDecoderTest, FramesReadAsNlohmannReadsThem) {
    const std::string texts[] = {
        R"({"requestId":3,"message":{"platform":"ipados"}})",
        R"({"a":0,"b":-1,"c":9223372036854775807,"d":9223372036854775808,"e":18446744073709551615})",
        R"({"a":-9223372036854775808,"b":1.5,"c":-0.25,"d":1e2,"e":1E-2,"f":-0.0,"g":2.5e-310})",
        // Beyond 64 bits, whole numbers become doubles.
        R"({"a":18446744073709551616,"b":-9223372036854775809,"c":123456789012345678901234567890})",
        R"({"t":"caf\u00e9 \ud834\udd1e \"q\" \\ \/ \b\f\n\r\t \u0000","u":"ü€𝄞","e":""})",
        R"({"n":null,"t":true,"f":false,"l":[1,[2,[3,{}]],"x"],"o":{"p":{"q":[]}}})",
        R"(  {"spaced" : [ 1 , 2 ] }  )",
        // Keys in their order; a repeated key keeps its first place and takes its last value.
        R"({"z":1,"a":2,"z":3})",
        R"({"b":{"x":1,"x":[2]},"a":0,"b":{"y":5}})",
        // A chunk that is not text makes the frame an ordinary reply, whichever value came last.
        R"({"requestId":1,"chunk":5,"index":0,"count":1})",
        R"({"requestId":1,"chunk":"x","chunk":null,"index":0,"count":1})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ReplyDecoder decoder;
        auto outcome = decoder.add(text);
        // ASSERT rather than EXPECT, since std::get below throws bad_variant_access when the
        // outcome holds anything but a Json.
        ASSERT_EQ(kindOf(outcome), Kind::reply);
        const Json expected = Json::parse(text);
        const Json& reply = std::get<Json>(outcome);
        EXPECT_TRUE(sameReading(reply, expected)) << printed(reply) << " vs " << printed(expected);
    }
}

// A non-negative whole number stays number_unsigned and a negative one number_integer; 7.0 stays a
// float although it is whole; the largest uint64 survives exactly; 1e30 reads as a double.
TEST(ReplyDecoderTest, WholeNumbersKeepTheirTypes) {
    ReplyDecoder decoder;
    const Json reply =
        std::get<Json>(decoder.add(R"({"u":7,"i":-7,"big":18446744073709551615,"d":7.0,"huge":1e30})"));
    EXPECT_EQ(reply["u"].type(), Json::value_t::number_unsigned);
    EXPECT_EQ(reply["i"].type(), Json::value_t::number_integer);
    EXPECT_EQ(reply["big"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(reply["d"].type(), Json::value_t::number_float);
    EXPECT_EQ(reply["huge"].get<double>(), 1e30);
}

TEST(ReplyDecoderTest, WhatIsNotAJsonObjectIsUndecodable) {
    // The enclosing object adds one level, so this nests maximumMessageDepth + 1 deep, one more
    // than accepted; with a limit of 4 it would read {"a":[[[[]]]]}, five levels.
    const std::string deep = std::string(maximumMessageDepth, '[') + std::string(maximumMessageDepth, ']');
    // Refused texts: empty or blank input, a truncated object, two objects, a trailing comma, a
    // raw 0xff byte, a raw tab inside a string, a leading zero, a number too large for a double,
    // top-level values that are not objects, and nesting one level too deep.
    const std::string texts[] = {
        "",
        "   ",
        "{",
        "{} {}",
        "{\"a\":1,}",
        "{\"a\":\"\xff\"}",
        "{\"a\":\"tab\there\"}",
        "{\"a\":01}",
        "{\"a\":1e400}",
        "[1,2]",
        "\"text\"",
        "42",
        "null",
        "{\"a\":" + deep + "}",
    };
    for (const std::string& text : texts) {
        // Only the first 40 characters go into the trace, because the deep text is long.
        SCOPED_TRACE(text.substr(0, 40));
        ReplyDecoder decoder;
        EXPECT_EQ(kindOf(decoder.add(text)), Kind::undecodable);
    }
}

// A high surrogate with no low one after it, and a low surrogate standing alone, each become the
// replacement character in the string instead of making the frame undecodable.
TEST(ReplyDecoderTest, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
    ReplyDecoder decoder;
    auto outcome = decoder.add(R"({"a":"x\ud800y","b":"\udc00"})");
    ASSERT_EQ(kindOf(outcome), Kind::reply);
    EXPECT_EQ(std::get<Json>(outcome), Json({{"a", "x\xef\xbf\xbdy"}, {"b", "\xef\xbf\xbd"}}));
}

TEST(ReplyDecoderTest, NestingUpToTheRequestLimitIsRead) {
    // The object plus maximumMessageDepth - 1 arrays is exactly maximumMessageDepth levels, the
    // deepest accepted; the previous test shows one level more is refused.
    const std::string deepest =
        std::string(maximumMessageDepth - 1, '[') + std::string(maximumMessageDepth - 1, ']');
    ReplyDecoder decoder;
    auto outcome = decoder.add("{\"a\":" + deepest + "}");
    ASSERT_EQ(kindOf(outcome), Kind::reply);
    EXPECT_TRUE(sameReading(std::get<Json>(outcome), Json::parse("{\"a\":" + deepest + "}")));
}

// Builds a chunk frame: a null requestId leaves the key out, and index and count are taken as any
// Json, so tests can send negative, fractional or text values. The piece is stored as a JSON
// string, so quotes and escapes in it are escaped again by printed.
std::string chunkFrame(const Json& requestId, const std::string& piece, const Json& index,
                       const Json& count) {
    Json frame = Json::object();
    if (!requestId.is_null()) {
        frame["requestId"] = requestId;
    }
    frame["chunk"] = piece;
    frame["index"] = index;
    frame["count"] = count;
    return printed(frame);
}

// Cuts the text before each of the positions.
std::vector<std::string> cut(const std::string& text, const std::vector<std::size_t>& positions) {
    // Positions must be ascending and no larger than the text; cut("abcdef", {2, 4}) gives "ab",
    // "cd", "ef", and a repeated position gives an empty piece: {2, 2} gives "ab", "", "cdef".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (const std::size_t at : positions) {
        pieces.push_back(text.substr(start, at - start));
        start = at;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool isCharacterStart(const std::string& text, std::size_t at) {
    // True at the end of the text or on any byte that is not a UTF-8 continuation byte; masking
    // with 0xC0 keeps the top two bits, and 0x80 marks a continuation. For é, stored as C3 A9, the
    // position of A9 gives A9 & C0 = 80, so it is not a start.
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Joined pieces are the text: escapes, quotes and multi-byte characters may be cut anywhere but inside
// a character, and each piece is escaped again inside its frame.
TEST(ReplyDecoderTest, PiecesCutAnywhereJoinBackIntoTheReply) {
    // The string holds a quote, a backslash, a newline, two-, three- and four-byte characters, a
    // tab, a slash and a control character, so cuts fall inside escapes once the reply is printed.
    const Json reply = {
        {"requestId", 9},
        {"message", {{"t", "a\"b\\c\nd\u00e9\u20ac\U0001D11E\t/\x01"}, {"n", -1.5}, {"u", 3}}}};
    const std::string text = printed(reply);
    const Json expected = Json::parse(text);
    for (std::size_t first = 0; first <= text.size(); ++first) {
        // There are always three pieces: second == first leaves the middle piece empty,
        // text.size() leaves the last one empty, and pairs past the end or inside a character are
        // skipped.
        for (const std::size_t second : {first, first + 1, first + 7, text.size()}) {
            if (second > text.size() || !isCharacterStart(text, first) || !isCharacterStart(text, second)) {
                continue;
            }
            SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
            const auto pieces = cut(text, {first, second});
            ReplyDecoder decoder;
            for (std::size_t index = 0; index < pieces.size(); ++index) {
                auto outcome = decoder.add(chunkFrame(9, pieces[index], index, pieces.size()));
                // Every piece but the last must leave the decoder pending; only the last completes
                // the reply.
                if (index + 1 < pieces.size()) {
                    ASSERT_EQ(kindOf(outcome), Kind::pending);
                } else {
                    ASSERT_EQ(kindOf(outcome), Kind::reply);
                    EXPECT_TRUE(sameReading(std::get<Json>(outcome), expected));
                }
            }
        }
    }
}

// Joins the text from pieces of about the given length, each in its chunk frame; as the host does, no
// piece ends inside a character.
Outcome joinedFromPieces(ReplyDecoder& decoder, const std::string& text, std::size_t pieceLength) {
    std::vector<std::size_t> positions;
    // A cut that falls inside a character moves forward to the next character start, and the next
    // cut is measured from there. With pieceLength 3 and a two-byte character at bytes 2 and 3,
    // the cut moves from 3 to 4 and the next one lands at 7. A cut at or past the end is dropped.
    for (std::size_t at = pieceLength; at < text.size(); at += pieceLength) {
        while (!isCharacterStart(text, at)) {
            ++at;
        }
        if (at < text.size()) {
            positions.push_back(at);
        }
    }
    const auto pieces = cut(text, positions);
    Outcome outcome = ReplyDecoder::Pending{};
    // cut always yields at least one piece, so the returned outcome is the one for the last frame.
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        outcome = decoder.add(chunkFrame(5, pieces[index], index, pieces.size()));
    }
    return outcome;
}

// Long strings leave the joined text while they arrive and come back in their places: values and keys,
// in arrays, repeated keys, strings that stop being plain after they were set aside, and quotes that an
// escape keeps inside a string.
TEST(ReplyDecoderTest, LongStringsSetAsideComeBackInTheirPlaces) {
    const std::string texts[] = {
        R"({"requestId":5,"message":{"data":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}})",
        R"({"requestId":5,"message":{"a long key":"v","x":["short","another long one","",""],"y":"z"}})",
        R"({"requestId":5,"message":{"a":"first long value","b":1,"a":"second long value"}})",
        R"({"requestId":5,"message":{"t":"plain for a while, then \"quoted\" and \u00e9 and é"}})",
        R"({"requestId":5,"message":{"t":"a\nbcdefghijklmn","u":"x\\\"y long tail\\","v":"last one"}})",
        R"( { "requestId" : 5 , "message" : [ "spaced out" , "strings" ] } )",
    };
    for (const std::string& text : texts) {
        const Json expected = Json::parse(text);
        // pieceLength text.size() sends the whole text as a single piece.
        for (const std::size_t pieceLength : {std::size_t{1}, std::size_t{3}, std::size_t{7}, text.size()}) {
            SCOPED_TRACE(text + " in pieces of " + std::to_string(pieceLength));
            ReplyDecoder decoder(4);
            auto outcome = joinedFromPieces(decoder, text, pieceLength);
            ASSERT_EQ(kindOf(outcome), Kind::reply);
            EXPECT_TRUE(sameReading(std::get<Json>(outcome), expected)) << printed(std::get<Json>(outcome));
        }
    }
}

// A piece without escapes is taken as it stands, wherever the reply's strings stand at its start: cut in
// every two places, strings set aside past four characters.
TEST(ReplyDecoderTest, PiecesWithoutEscapesKeepTheStringsApart) {
    const std::string text =
        R"({"requestId":5,"message":{"t":"a\nbcdefgh","u":"ijk\\","v":12345,"w":"lmnopq"}})";
    const Json expected = Json::parse(text);
    // Every pair of cuts from 1 to size - 1 is tried, so all three pieces are non-empty. The text
    // mixes an escaped newline, a string ending in an escaped backslash so that its next quote
    // closes it, a number and a long plain string.
    for (std::size_t first = 1; first < text.size(); ++first) {
        for (std::size_t second = first + 1; second < text.size(); ++second) {
            SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
            const auto pieces = cut(text, {first, second});
            ReplyDecoder decoder(4);
            Outcome outcome = ReplyDecoder::Pending{};
            for (std::size_t index = 0; index < pieces.size(); ++index) {
                outcome = decoder.add(chunkFrame(5, pieces[index], index, pieces.size()));
            }
            ASSERT_EQ(kindOf(outcome), Kind::reply);
            ASSERT_TRUE(sameReading(std::get<Json>(outcome), expected)) << printed(std::get<Json>(outcome));
        }
    }
}

// A text the parser refuses goes to the wire's decoding as it came, strings set aside included.
TEST(ReplyDecoderTest, RefusedTextsGetTheirLongStringsBack) {
    // One decoder takes all three sequences. The first holds a lone surrogate and still becomes a
    // reply, with the set-aside string restored and the surrogate replaced; the trailing comma and
    // the unterminated string stay undecodable.
    ReplyDecoder decoder(4);
    auto mended = joinedFromPieces(decoder, R"({"requestId":5,"data":"ABCDEFGHIJ","s":"\ud800"})", 3);
    ASSERT_EQ(kindOf(mended), Kind::reply);
    EXPECT_EQ(std::get<Json>(mended),
              Json({{"requestId", 5}, {"data", "ABCDEFGHIJ"}, {"s", "\xef\xbf\xbd"}}));
    EXPECT_EQ(kindOf(joinedFromPieces(decoder, R"({"requestId":5,"data":"ABCDEFGHIJ",})", 3)),
              Kind::undecodable);
    EXPECT_EQ(kindOf(joinedFromPieces(decoder, R"({"requestId":5,"data":"ABCDEFGHIJ)", 3)),
              Kind::undecodable);
}

// Each case feeds its frames in turn to one fresh decoder; kinds holds one entry per frame, and a
// null reply skips the comparison.
struct SequenceCase {
    const char* name;
    std::vector<std::string> frames;
    // What each frame amounts to; a reply is compared with the one given.
    std::vector<Kind> kinds;
    Json reply;
};

TEST(ReplyDecoderTest, ChunkSequencesCompleteOnlyWhenWholeAndInOrder) {
    const std::string text = R"({"requestId":4,"message":{"ok":true}})";
    // Three pieces of the reply text, cut before bytes 10 and 25.
    const auto three = cut(text, {10, 25});
    const Json whole = Json::parse(text);
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    // A piece out of order, a repeated piece or a changed count spoils the sequence, so it never
    // completes. A new index 0 restarts it. Indexes must be whole, non-negative integers below the
    // count: 0.0, "0", -1 and an index equal to the count are refused. A count at or above 2^63 is
    // refused, and the largest count can never be filled. Frames without a requestId, or with one
    // too large for 64 bits, still join. The requestIds 4 and "4" keep separate sequences. Joined
    // text that is not a JSON object is undecodable at its last piece.
    const std::vector<SequenceCase> cases = {
        {"in order",
         {chunkFrame(4, three[0], 0, 3), chunkFrame(4, three[1], 1, 3), chunkFrame(4, three[2], 2, 3)},
         {Kind::pending, Kind::pending, Kind::reply},
         whole},
        {"a piece missing",
         {chunkFrame(4, three[0], 0, 3), chunkFrame(4, three[2], 2, 3), chunkFrame(4, three[1], 1, 3)},
         {Kind::pending, Kind::pending, Kind::pending},
         nullptr},
        {"a piece repeated",
         {chunkFrame(4, three[0], 0, 3), chunkFrame(4, three[1], 1, 3), chunkFrame(4, three[1], 1, 3),
          chunkFrame(4, three[2], 2, 3)},
         {Kind::pending, Kind::pending, Kind::pending, Kind::pending},
         nullptr},
        {"starting again at index 0",
         {chunkFrame(4, "{\"broken", 0, 3), chunkFrame(4, three[0], 0, 3), chunkFrame(4, three[1], 1, 3),
          chunkFrame(4, three[2], 2, 3)},
         {Kind::pending, Kind::pending, Kind::pending, Kind::reply},
         whole},
        {"the count changing",
         {chunkFrame(4, three[0], 0, 3), chunkFrame(4, three[1], 1, 4), chunkFrame(4, three[2], 2, 3)},
         {Kind::pending, Kind::pending, Kind::pending},
         nullptr},
        {"no start",
         {chunkFrame(4, three[1], 1, 3), chunkFrame(4, three[2], 2, 3)},
         {Kind::pending, Kind::pending},
         nullptr},
        {"index at the count", {chunkFrame(4, text, 1, 1)}, {Kind::pending}, nullptr},
        {"no pieces at all", {chunkFrame(4, text, 0, 0)}, {Kind::pending}, nullptr},
        {"negative index", {chunkFrame(4, text, -1, 1)}, {Kind::pending}, nullptr},
        {"fractional index", {chunkFrame(4, text, 0.0, 1)}, {Kind::pending}, nullptr},
        {"index as text", {chunkFrame(4, text, "0", 1)}, {Kind::pending}, nullptr},
        {"count beyond 64 signed bits",
         {chunkFrame(4, text, 0, std::uint64_t{1} << 63)},
         {Kind::pending},
         nullptr},
        {"the largest count",
         {chunkFrame(4, text, 0, most), chunkFrame(4, text, most - 1, most)},
         {Kind::pending, Kind::pending},
         nullptr},
        {"the largest index", {chunkFrame(4, text, most, most)}, {Kind::pending}, nullptr},
        {"one piece", {chunkFrame(4, text, 0, 1)}, {Kind::reply}, whole},
        {"no requestId",
         {chunkFrame(nullptr, three[0], 0, 2), chunkFrame(nullptr, three[1] + three[2], 1, 2)},
         {Kind::pending, Kind::reply},
         whole},
        {"a requestId beyond 64 bits",
         {R"({"requestId":123456789012345678901234567890,"chunk":)" + printed(three[0]) +
              R"(,"index":0,"count":2})",
          R"({"requestId":123456789012345678901234567890,"chunk":)" + printed(three[1] + three[2]) +
              R"(,"index":1,"count":2})"},
         {Kind::pending, Kind::reply},
         whole},
        {"requestIds of other types kept apart",
         {chunkFrame(4, three[0], 0, 2), chunkFrame("4", "{\"x\":", 0, 2),
          chunkFrame(4, three[1] + three[2], 1, 2), chunkFrame("4", "1}", 1, 2)},
         {Kind::pending, Kind::pending, Kind::reply, Kind::reply},
         nullptr},
        {"joined text that is not JSON",
         {chunkFrame(4, "{\"a\":", 0, 2), chunkFrame(4, "}", 1, 2)},
         {Kind::pending, Kind::undecodable},
         nullptr},
        {"joined text that is not an object",
         {chunkFrame(4, "[1,", 0, 2), chunkFrame(4, "2]", 1, 2)},
         {Kind::pending, Kind::undecodable},
         nullptr},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyDecoder decoder;
        // Equal lengths keep kinds[i] in range for every frame.
        ASSERT_EQ(c.frames.size(), c.kinds.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            auto outcome = decoder.add(c.frames[i]);
            ASSERT_EQ(kindOf(outcome), c.kinds[i]) << "frame " << i;
            // Pending frames and cases with a null reply are not compared, such as the case where
            // two different replies complete.
            if (c.kinds[i] == Kind::reply && !c.reply.is_null()) {
                EXPECT_TRUE(sameReading(std::get<Json>(outcome), c.reply));
            }
        }
    }
}

// One decoder takes interleaved frames: pieces of requests 1 and 2 alternate with a whole plain
// frame for request 3. Each reply comes out when its last piece arrives, so the order is 3, 2, 1.
// The 300 and 200 repeated characters keep each printed text longer than its last cut.
TEST(ReplyDecoderTest, RepliesOfSeveralRequestsJoinSideBySide) {
    const Json first = {{"requestId", 1}, {"message", {{"data", std::string(300, 'a')}}}};
    const Json second = {{"requestId", 2}, {"message", {{"data", std::string(200, 'b')}}}};
    const auto firstPieces = cut(printed(first), {100, 200, 300});
    const auto secondPieces = cut(printed(second), {150});
    ReplyDecoder decoder;
    std::vector<Json> replies;
    const auto take = [&](const std::string& frame) {
        auto outcome = decoder.add(frame);
        // Pending outcomes are dropped; only finished replies are collected.
        if (auto* reply = std::get_if<Json>(&outcome)) {
            replies.push_back(std::move(*reply));
        }
    };
    take(chunkFrame(1, firstPieces[0], 0, 4));
    take(chunkFrame(2, secondPieces[0], 0, 2));
    take(chunkFrame(1, firstPieces[1], 1, 4));
    take(R"({"requestId":3,"message":{}})");
    take(chunkFrame(1, firstPieces[2], 2, 4));
    take(chunkFrame(2, secondPieces[1], 1, 2));
    take(chunkFrame(1, firstPieces[3], 3, 4));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], Json::parse(R"({"requestId":3,"message":{}})"));
    EXPECT_TRUE(sameReading(replies[1], Json::parse(printed(second))));
    EXPECT_TRUE(sameReading(replies[2], Json::parse(printed(first))));
}

}  // namespace
}  // namespace quillorchard
