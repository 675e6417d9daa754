#include "platform/nativemessaging/FrameReader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/ReplyFrames.hpp"

namespace quillorchard {

FrameReader::FrameReader(FrameHandler onFrame, OversizeHandler onOversize)
    : onFrame_(std::move(onFrame)), onOversize_(std::move(onOversize)) {}

void FrameReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        if (bodyRemaining_ == 0) {
            const std::size_t take = std::min(sizeof header_ - headerFilled_, bytes.size());
            std::memcpy(header_ + headerFilled_, bytes.data(), take);
            headerFilled_ += take;
            bytes.remove_prefix(take);
            if (headerFilled_ < sizeof header_) {
                return;
            }
            headerFilled_ = 0;
            std::uint32_t length = 0;
            std::memcpy(&length, header_, sizeof length);
            skipping_ = length > maximumIncomingFrameLength;
            if (length == 0) {
                onFrame_(std::string());
                continue;
            }
            bodyRemaining_ = length;
            body_ = std::string();
            if (skipping_) {
                skippedLength_ = length;
            } else {
                // One allocation of the announced size: growing by doubling would hold up to 1.5 times
                // the frame. Pages are only touched as the bytes arrive.
                body_.reserve(length + frameSpareCapacity);
            }
            continue;
        }
        const std::size_t take = std::min<std::size_t>(bodyRemaining_, bytes.size());
        if (!skipping_) {
            body_.append(bytes.data(), take);
        } else if (body_.size() < droppedFrameHeadLength) {
            // A skipped frame is longer than its head, so the head always fills before the frame ends.
            body_.append(bytes.data(), std::min(take, droppedFrameHeadLength - body_.size()));
            if (body_.size() == droppedFrameHeadLength) {
                onOversize_(skippedLength_, body_);
            }
        }
        bytes.remove_prefix(take);
        bodyRemaining_ -= static_cast<std::uint32_t>(take);
        if (bodyRemaining_ == 0 && !skipping_) {
            onFrame_(std::exchange(body_, std::string()));
        }
    }
}

void FrameReader::feedFrom(int descriptor) {
    // Room for a whole reply frame of the host's: a reader that takes a full pipe in one read wakes its
    // writer once, not once per small read.
    std::string buffer(maximumOutgoingFrameLength, '\0');
    for (std::size_t got; (got = readSome(descriptor, buffer)) > 0;) {
        feed(std::string_view(buffer.data(), got));
    }
}

}  // namespace quillorchard
