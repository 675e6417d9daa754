/*
 * Joins chunk frames into whole replies: text is kept under each printed requestId until the last
 * index arrives, then parsed and forgotten.
 */
#include "platform/nativemessaging/ChunkAssembler.hpp"

#include "platform/values/TypedReads.hpp"

namespace quillorchard {

std::optional<Json> ChunkAssembler::add(Json frame) {
    const auto chunk = readText(frame, "chunk");
    if (!chunk) {
        return frame;
    }
    const auto index = readWholeNumber(frame, "index");
    const auto count = readWholeNumber(frame, "count");
    const std::string key = frame.contains("requestId") ? printed(frame["requestId"]) : std::string();
    std::string& text = pieces_[key];
    // Index 0 starts over, dropping pieces left from an unfinished earlier reply under the same
    // key.
    if (index == 0) {
        text.clear();
    }
    text += *chunk;
    // With count 3, the frame with index 2 completes the reply; a missing index or count waits.
    if (!index || !count || *index + 1 < *count) {
        return std::nullopt;
    }
    Json reply = Json::parse(text, nullptr, false);
    pieces_.erase(key);
    if (reply.is_discarded()) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace quillorchard
