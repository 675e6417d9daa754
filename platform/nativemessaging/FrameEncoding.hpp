#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The browsers' limit for a message sent to the extension.
inline constexpr std::size_t maximumOutgoingFrameLength = 1024u * 1024u;
// Deeper values are refused before parsing: printing or freeing them recursively could exhaust the stack.
inline constexpr std::size_t maximumMessageDepth = 256;

// A frame's bytes with the 32-bit native-order length in front.
std::string encodeFrame(std::string_view json);

// The JSON object a frame carries, or the reason it is dropped.
std::variant<Json, std::string> decodeMessageFrame(std::string_view frame);

// The frames that carry one reply. A reply whose JSON text is over the limit goes out as consecutive
// {"requestId", "chunk", "index", "count"} frames (requestId only when the request had one) whose
// pieces, joined in order, are that text. Empty when even one chunk cannot fit.
std::vector<std::string> replyFrames(const Json& reply, const std::optional<Json>& requestId,
                                     std::size_t frameLimit = maximumOutgoingFrameLength);

}  // namespace quillorchard
