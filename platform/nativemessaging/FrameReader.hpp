#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillorchard {

// Largest incoming frame that is read into memory; longer ones are read past and dropped.
inline constexpr std::uint32_t maximumIncomingFrameLength = 64u * 1024u * 1024u;
// How much of the start of a frame that is too long is kept: enough to tell its sender which request
// was dropped.
inline constexpr std::size_t droppedFrameHeadLength = 256;
// Room left past each frame's bytes in the buffer it comes in, so that a parser that reads ahead of the
// text (simdjson reads up to 64 bytes past it) can parse the frame where it lies.
inline constexpr std::size_t frameSpareCapacity = 64;

// Cuts a byte stream into frames: a 32-bit length in native byte order, then that many bytes. Bytes
// may arrive split at any point.
class FrameReader {
  public:
    using FrameHandler = std::function<void(std::string frame)>;
    // Called once the head of a frame that is too long has arrived; the rest is read past.
    using OversizeHandler = std::function<void(std::uint32_t length, std::string_view head)>;

    FrameReader(FrameHandler onFrame, OversizeHandler onOversize);

    void feed(std::string_view bytes);
    // Feeds everything read from the descriptor until its stream ends.
    void feedFrom(int descriptor);
    // True while a frame has begun but not ended.
    bool isInsideFrame() const { return headerFilled_ > 0 || bodyRemaining_ > 0; }

  private:
    FrameHandler onFrame_;
    OversizeHandler onOversize_;
    char header_[4] = {};
    std::size_t headerFilled_ = 0;
    std::uint32_t bodyRemaining_ = 0;
    std::uint32_t skippedLength_ = 0;
    bool skipping_ = false;
    std::string body_;
};

}  // namespace quillorchard
