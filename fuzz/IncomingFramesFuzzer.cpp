// Bytes as a browser could send them, and as a host could answer. The first byte picks the size of the
// pieces the stream arrives in, the second the frame limit the replies are chunked to; the rest is the
// stream. Checks that splitting does not depend on how the bytes arrive, that decoding yields objects only
// and is stable, that the client reads every frame that is not a chunk as the wire decodes it, and a chunk
// that it reads without a parser as a parser reads it, and that a reply carrying each message stays within
// the limit and joins back to itself on the client. The client sets aside strings from a few characters on,
// so that joining with strings set aside is tried on every reply. The requestId read from the head of a
// frame, as a dropped frame's sender is answered with, is a number or a text, depends on the head alone,
// and is found only where a frame that decodes has a requestId too. And that the stream's bytes, taken as
// a string, print as the JSON library prints them, whether they are UTF-8 or not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/LeadingRequestId.hpp"
#include "platform/nativemessaging/ReplyFrames.hpp"
#include "platform/values/Json.hpp"
#include "platform/values/TypedReads.hpp"
#include "tests/unit/support/SameReading.hpp"
#include "tools/HostChunkFrame.hpp"
#include "tools/ReplyDecoder.hpp"

namespace {

using quillorchard::Json;

constexpr std::size_t longStringLength = 4;

struct Split {
    std::vector<std::string> frames;
    std::vector<std::pair<std::uint32_t, std::string>> oversize;
    bool insideFrame = false;

    bool operator==(const Split&) const = default;
};

Split split(std::string_view stream, std::size_t pieceLength) {
    Split result;
    quillorchard::FrameReader reader(
        [&](std::string frame) { result.frames.push_back(std::move(frame)); },
        [&](std::uint32_t length, std::string_view head) { result.oversize.emplace_back(length, head); });
    for (std::size_t at = 0; at < stream.size(); at += pieceLength) {
        reader.feed(stream.substr(at, pieceLength));
    }
    result.insideFrame = reader.isInsideFrame();
    return result;
}

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::optional<Json> decoded(std::string frame) {
    auto result = quillorchard::decodeMessageFrame(std::move(frame));
    if (auto* value = std::get_if<Json>(&result)) {
        require(value->is_object());
        return std::move(*value);
    }
    return std::nullopt;
}

std::optional<Json> requireReadableRequestId(std::string_view frame) {
    std::optional<Json> requestId = quillorchard::leadingRequestId(frame);
    require(!requestId || requestId->is_number() || requestId->is_string());
    require(requestId ==
            quillorchard::leadingRequestId(frame.substr(0, quillorchard::droppedFrameHeadLength)));
    return requestId;
}

// A frame from the host reads as the wire decodes it, unless it is a piece of a chunked reply, which the
// decoder keeps (or drops, out of sequence) until its reply is whole.
void requireReadAsTheWireReadsIt(quillorchard::ReplyDecoder& decoder, const std::string& frame) {
    const std::optional<Json> wire = decoded(frame);
    auto outcome = decoder.add(frame);
    if (!wire) {
        require(std::holds_alternative<quillorchard::ReplyDecoder::Undecodable>(outcome));
        return;
    }
    if (const auto piece = quillorchard::readText(*wire, "chunk")) {
        if (const auto chunk = quillorchard::hostChunkFrame(frame)) {
            std::string text;
            quillorchard::appendUnescaped(chunk->escapedPiece,
                                          [&text](std::string_view run) { text += run; });
            require(text == *piece && (!chunk->plain || text == chunk->escapedPiece) &&
                    chunk->index == quillorchard::readWholeNumber(*wire, "index") &&
                    chunk->count == quillorchard::readWholeNumber(*wire, "count"));
            const auto requestId = wire->find("requestId");
            require(chunk->requestId == (requestId != wire->end() ? quillorchard::printed(*requestId) : ""));
        }
        return;
    }
    const Json* reply = std::get_if<Json>(&outcome);
    require(reply != nullptr && quillorchard::sameReading(*reply, *wire));
}

// The reply as the receiving side sees it, joined from its frames.
std::optional<Json> received(const quillorchard::ReplyFrames& frames, std::size_t frameLimit) {
    quillorchard::ReplyDecoder decoder(longStringLength);
    std::optional<Json> reply;
    std::size_t seen = 0;
    require(frames.write([&](std::string_view frame) {
        require(frame.size() - 4 <= frameLimit);
        Split one = split(frame, frame.size());
        require(one.frames.size() == 1 && one.oversize.empty() && !one.insideFrame);
        // Each frame is read on its own, so a character cut between two would make it invalid.
        require(Json::accept(one.frames.front()));
        ++seen;
        auto outcome = decoder.add(std::move(one.frames.front()));
        require(!std::holds_alternative<quillorchard::ReplyDecoder::Undecodable>(outcome));
        Json* complete = std::get_if<Json>(&outcome);
        require(complete == nullptr || seen == frames.count());
        if (complete != nullptr) {
            reply = std::move(*complete);
        }
        return true;
    }));
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t pieceLength = 1 + data[0] % 64;
    const std::size_t frameLimit = 128 + data[1] * 4;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    const Json bytes = std::string(stream);
    require(quillorchard::printed(bytes) == bytes.dump(-1, ' ', false, Json::error_handler_t::replace));

    const Split whole = split(stream, stream.size() + 1);
    require(split(stream, pieceLength) == whole);

    quillorchard::ReplyDecoder replies(longStringLength);
    for (const auto& [length, head] : whole.oversize) {
        require(head.size() == quillorchard::droppedFrameHeadLength);
        requireReadableRequestId(head);
    }
    for (const std::string& frame : whole.frames) {
        requireReadAsTheWireReadsIt(replies, frame);
        const std::optional<Json> requestId = requireReadableRequestId(frame);
        const std::optional<Json> message = decoded(frame);
        if (!message) {
            continue;
        }
        require(!requestId || message->contains("requestId"));
        const std::string text = quillorchard::printed(*message);
        const std::optional<Json> again = decoded(text);
        require(again.has_value() && quillorchard::printed(*again) == text);

        const Json reply = {{"requestId", 7}, {"message", *message}};
        const std::string replyText = quillorchard::printed(reply);
        const std::optional<Json> joined =
            received(quillorchard::ReplyFrames(reply, std::nullopt, Json(7), frameLimit), frameLimit);
        require(joined.has_value() && quillorchard::printed(*joined) == replyText);
    }
    return 0;
}
