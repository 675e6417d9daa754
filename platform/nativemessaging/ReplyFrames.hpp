#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The browsers' limit for a message sent to the extension.
inline constexpr std::size_t maximumOutgoingFrameLength = 1024u * 1024u;

// The frames that carry one reply, given its JSON text. A text over the limit goes out as consecutive
// {"requestId", "chunk", "index", "count"} frames (requestId only when the request had one) whose
// pieces, joined in order, are that text. Only where the pieces start is kept; each frame is built when
// it is asked for, so a large reply is never held as all of its frames at once.
class ReplyFrames {
  public:
    ReplyFrames(std::string text, std::optional<Json> requestId,
                std::size_t frameLimit = maximumOutgoingFrameLength);

    // 0 when even one chunk cannot fit beside the requestId.
    std::size_t count() const { return pieceStarts_.size(); }
    // The frame's bytes, length in front.
    std::string frame(std::size_t index) const;
    std::size_t textLength() const { return text_.size(); }

  private:
    std::string text_;
    std::optional<Json> requestId_;
    bool chunked_ = false;
    std::vector<std::size_t> pieceStarts_;
};

}  // namespace quillorchard
