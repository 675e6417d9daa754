#include "platform/nativemessaging/ReplyFrames.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/nativemessaging/FrameEncoding.hpp"

namespace quillorchard {

namespace {

// Bytes that one UTF-8 sequence starting with this lead byte spans.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

// Bytes the character takes once written inside a JSON string.
std::size_t escapedLength(unsigned char c, std::size_t length) {
    if (length > 1) {
        return length;
    }
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
        return 2;
    }
    return c < 0x20 ? 6 : 1;
}

Json chunkFrame(const std::optional<Json>& requestId, std::string_view piece, std::int64_t index,
                std::int64_t count) {
    Json frame = Json::object();
    if (requestId) {
        frame["requestId"] = *requestId;
    }
    frame["chunk"] = piece;
    frame["index"] = index;
    frame["count"] = count;
    return frame;
}

}  // namespace

ReplyFrames::ReplyFrames(std::string text, std::optional<Json> requestId, std::size_t frameLimit)
    : text_(std::move(text)), requestId_(std::move(requestId)) {
    if (text_.size() <= frameLimit) {
        pieceStarts_.push_back(0);
        return;
    }
    chunked_ = true;
    constexpr auto widestNumber = std::numeric_limits<std::int64_t>::max();
    const std::size_t overhead = printed(chunkFrame(requestId_, "", widestNumber, widestNumber)).size();
    if (overhead >= frameLimit) {
        return;
    }
    const std::size_t budget = frameLimit - overhead;
    pieceStarts_.push_back(0);
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < text_.size();) {
        const auto lead = static_cast<unsigned char>(text_[i]);
        const std::size_t length = std::min(sequenceLength(lead), text_.size() - i);
        const std::size_t cost = escapedLength(lead, length);
        if (escaped > 0 && escaped + cost > budget) {
            pieceStarts_.push_back(i);
            escaped = 0;
        }
        escaped += cost;
        i += length;
    }
}

std::string ReplyFrames::frame(std::size_t index) const {
    if (!chunked_) {
        return encodeFrame(text_);
    }
    const std::size_t start = pieceStarts_[index];
    const std::size_t end = index + 1 < pieceStarts_.size() ? pieceStarts_[index + 1] : text_.size();
    const std::string_view piece = std::string_view(text_).substr(start, end - start);
    return encodeFrame(printed(chunkFrame(requestId_, piece, static_cast<std::int64_t>(index),
                                          static_cast<std::int64_t>(pieceStarts_.size()))));
}

}  // namespace quillorchard
