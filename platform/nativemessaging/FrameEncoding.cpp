#include "platform/nativemessaging/FrameEncoding.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace quillorchard {

std::string encodeFrame(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string frame(sizeof length + json.size(), '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    std::memcpy(frame.data() + sizeof length, json.data(), json.size());
    return frame;
}

namespace {

std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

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

std::variant<Json, std::string> decodeMessageFrame(std::string_view frame) {
    if (nestingDepth(frame) > maximumMessageDepth) {
        return std::string("nested too deeply");
    }
    Json message = Json::parse(frame, nullptr, false);
    if (message.is_discarded()) {
        return std::string("not JSON");
    }
    if (!message.is_object()) {
        return std::string("not a JSON object");
    }
    return message;
}

std::vector<std::string> replyFrames(const Json& reply, const std::optional<Json>& requestId,
                                     std::size_t frameLimit) {
    const std::string text = printed(reply);
    if (text.size() <= frameLimit) {
        return {encodeFrame(text)};
    }
    constexpr auto widestNumber = std::numeric_limits<std::int64_t>::max();
    const std::size_t overhead = printed(chunkFrame(requestId, "", widestNumber, widestNumber)).size();
    if (overhead >= frameLimit) {
        return {};
    }
    const std::size_t budget = frameLimit - overhead;

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = std::min(sequenceLength(lead), text.size() - i);
        const std::size_t cost = escapedLength(lead, length);
        if (escaped > 0 && escaped + cost > budget) {
            pieces.emplace_back(text.data() + start, i - start);
            start = i;
            escaped = 0;
        }
        escaped += cost;
        i += length;
    }
    pieces.emplace_back(text.data() + start, text.size() - start);

    std::vector<std::string> frames;
    frames.reserve(pieces.size());
    const auto count = static_cast<std::int64_t>(pieces.size());
    for (std::int64_t index = 0; index < count; ++index) {
        frames.push_back(encodeFrame(printed(chunkFrame(requestId, pieces[index], index, count))));
    }
    return frames;
}

}  // namespace quillorchard
