#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The browsers' limit for a message sent to the extension.
inline constexpr std::size_t maximumOutgoingFrameLength = 1024u * 1024u;

// The frames that carry one reply. A reply whose text is over the limit goes out as consecutive
// {"requestId", "chunk", "index", "count"} frames (requestId only when the request had one) whose
// pieces, joined in order, are that text. Such a text is never held whole: it is printed once to learn
// where the pieces end, and again while the frames are built, one frame at a time, its long strings
// scanned for characters to escape only the first time. A text that fits one frame is printed once, into
// that frame.
class ReplyFrames {
  public:
    // The reply must outlive this object; the shared member is printed as its last member.
    ReplyFrames(const Json& reply, std::optional<SharedMember> sharedMember, std::optional<Json> requestId,
                std::size_t frameLimit = maximumOutgoingFrameLength);

    // 0 when even one chunk cannot fit beside the requestId.
    std::size_t count() const { return count_; }
    std::size_t textLength() const { return textLength_; }
    // Builds the frames in order, length in front, and hands each over until `take` returns false.
    // False when a frame was refused.
    bool write(const std::function<bool(std::string_view frame)>& take) const;

  private:
    template <typename Take, typename Scan>
    void print(Take&& take, Scan&& scan) const;

    // What the first printing's scan found in a long stretch of a string, for the second to reuse.
    struct KnownRun {
        const char* start;
        std::size_t scanned;
        std::size_t run;
    };

    const Json& reply_;
    std::optional<SharedMember> sharedMember_;
    std::optional<Json> requestId_;
    std::size_t frameLimit_;
    // Room for a piece's escaped text in a chunk frame.
    std::size_t pieceBudget_ = 0;
    std::size_t textLength_ = 0;
    std::size_t count_ = 0;
    // The one frame of a reply that needs no chunks, length in front; empty otherwise.
    std::string wholeFrame_;
    std::vector<KnownRun> knownRuns_;
};

}  // namespace quillorchard
