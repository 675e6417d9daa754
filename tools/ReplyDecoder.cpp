#include "tools/ReplyDecoder.hpp"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/values/TypedReads.hpp"
#include "tools/HostChunkFrame.hpp"
#include "tools/JsonFromDom.hpp"

namespace quillorchard {

namespace {

static_assert(frameSpareCapacity >= simdjson::SIMDJSON_PADDING);

using Parsed = simdjson::simdjson_result<simdjson::dom::element>;

// A guess from a hostile count must not take more than this at once; past it the text grows as it comes.
constexpr std::size_t maximumReservedText = std::size_t{256} << 20;

// Without a parser every text is refused, as one simdjson cannot read.
Parsed parsedInPlace(simdjson::dom::parser* parser, const std::string& text) {
    if (parser == nullptr) {
        return simdjson::UNSUPPORTED_ARCHITECTURE;
    }
    const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    return parser->parse(text.data(), text.size(), !padded);
}

// simdjson refuses some texts that nlohmann reads (whole numbers beyond 64 bits become doubles there) or
// that the wire mends (lone surrogate escapes): the wire's own decoding decides those.
ReplyDecoder::Outcome decodedByTheWireRules(std::string text) {
    auto decoded = decodeMessageFrame(std::move(text));
    if (auto* value = std::get_if<Json>(&decoded)) {
        return std::move(*value);
    }
    return ReplyDecoder::Undecodable{};
}

// The members that make a frame a chunk. A repeated key counts with its last value, as nlohmann reads it.
struct ChunkFields {
    std::optional<simdjson::dom::element> requestId;
    std::optional<simdjson::dom::element> chunk;
    std::optional<simdjson::dom::element> index;
    std::optional<simdjson::dom::element> count;
};

ChunkFields chunkFields(simdjson::dom::object frame) {
    ChunkFields fields;
    for (const simdjson::dom::key_value_pair field : frame) {
        if (field.key == "requestId") {
            fields.requestId = field.value;
        } else if (field.key == "chunk") {
            fields.chunk = field.value;
        } else if (field.key == "index") {
            fields.index = field.value;
        } else if (field.key == "count") {
            fields.count = field.value;
        }
    }
    return fields;
}

// A whole number that fits 64 signed bits; anything else, a fractional number included, counts as absent.
std::optional<std::int64_t> wholeNumber(const std::optional<simdjson::dom::element>& value) {
    std::int64_t number = 0;
    if (!value || value->get_int64().get(number) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return number;
}

// The host fills every frame but the last, and a frame's piece is shorter than the frame, so count frames
// of the first one's length hold the whole text: it is joined without being moved.
std::size_t expectedLength(std::int64_t count, std::size_t frameLength) {
    const auto frames = static_cast<std::uint64_t>(count);
    const std::size_t text = frames > maximumReservedText / std::max<std::size_t>(frameLength, 1)
                                 ? maximumReservedText
                                 : frames * frameLength;
    return std::min(text, maximumReservedText);
}

}  // namespace

ReplyDecoder::ReplyDecoder(std::size_t longStringLength) : longStringLength_(longStringLength) {
    auto parser = std::make_unique<simdjson::dom::parser>();
    // Values are made by recursion, one call per level: texts nested deeper than requests may be go to
    // the wire's decoding, which refuses them. A parser that cannot be set up (simdjson's environment
    // may choose code this processor cannot run) leaves every text to the wire's decoding.
    if (parser->allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, maximumMessageDepth) ==
        simdjson::SUCCESS) {
        parser_ = std::move(parser);
    }
}

ReplyDecoder::~ReplyDecoder() = default;

ReplyDecoder::Outcome ReplyDecoder::add(std::string frame) {
    if (const auto chunk = hostChunkFrame(frame)) {
        return takePiece(
            std::string(chunk->requestId),
            [&chunk](ReplyJoiner& joiner) {
                if (chunk->plain) {
                    joiner.appendPlain(chunk->escapedPiece);
                    return;
                }
                appendUnescaped(chunk->escapedPiece, [&joiner](std::string_view run) { joiner.append(run); });
            },
            chunk->index, chunk->count, frame.size());
    }
    const Parsed parsed = parsedInPlace(parser_.get(), frame);
    if (parsed.error() != simdjson::SUCCESS) {
        return addByTheWireRules(std::move(frame));
    }
    const simdjson::dom::element root = parsed.value_unsafe();
    if (!root.is_object()) {
        return Undecodable{};
    }
    const ChunkFields fields = chunkFields(root.get_object().value_unsafe());
    std::string_view piece;
    if (!fields.chunk || fields.chunk->get(piece) != simdjson::SUCCESS) {
        return jsonFromDom(root);
    }
    const std::string requestKey = fields.requestId ? printed(jsonFromDom(*fields.requestId)) : std::string();
    return takePiece(
        requestKey, [piece](ReplyJoiner& joiner) { joiner.append(piece); }, wholeNumber(fields.index),
        wholeNumber(fields.count), frame.size());
}

ReplyDecoder::Outcome ReplyDecoder::addByTheWireRules(std::string frame) {
    const std::size_t frameLength = frame.size();
    Outcome decoded = decodedByTheWireRules(std::move(frame));
    const Json* value = std::get_if<Json>(&decoded);
    const auto piece = value != nullptr ? readText(*value, "chunk") : std::nullopt;
    if (!piece) {
        return decoded;
    }
    const auto requestId = value->find("requestId");
    const std::string requestKey = requestId != value->end() ? printed(*requestId) : std::string();
    return takePiece(
        requestKey, [&piece](ReplyJoiner& joiner) { joiner.append(*piece); },
        readWholeNumber(*value, "index"), readWholeNumber(*value, "count"), frameLength);
}

ReplyDecoder::Outcome ReplyDecoder::takePiece(const std::string& requestKey,
                                              const std::function<void(ReplyJoiner&)>& appendPiece,
                                              std::optional<std::int64_t> index,
                                              std::optional<std::int64_t> count, std::size_t frameLength) {
    const auto found = joining_.find(requestKey);
    const bool fresh = index == 0 && count > 0;
    const bool next =
        found != joining_.end() && index == found->second.nextIndex && count == found->second.count;
    if (!fresh && !next) {
        if (found != joining_.end()) {
            joining_.erase(found);
        }
        return Pending{};
    }
    if (fresh) {
        joining_.insert_or_assign(
            requestKey,
            Joining{ReplyJoiner(expectedLength(*count, frameLength), longStringLength_), 0, *count});
    }
    Joining& joining = fresh ? joining_.at(requestKey) : found->second;
    appendPiece(joining.joiner);
    joining.nextIndex = *index + 1;
    if (joining.nextIndex < joining.count) {
        return Pending{};
    }
    ReplyJoiner::Joined joined = std::move(joining.joiner).take();
    joining_.erase(requestKey);
    return decodeWhole(std::move(joined));
}

ReplyDecoder::Outcome ReplyDecoder::decodeWhole(ReplyJoiner::Joined joined) {
    const Parsed parsed = parsedInPlace(parser_.get(), joined.text);
    if (parsed.error() != simdjson::SUCCESS) {
        return decodedByTheWireRules(restoredText(std::move(joined)));
    }
    const simdjson::dom::element root = parsed.value_unsafe();
    if (!root.is_object()) {
        return Undecodable{};
    }
    return jsonFromDom(root, joined.strings);
}

}  // namespace quillorchard
