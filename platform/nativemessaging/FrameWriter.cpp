/*
 * Writes each batch of frames whole under one lock, remembering a failed write.
 */
#include "platform/nativemessaging/FrameWriter.hpp"

#include "platform/io/Descriptor.hpp"

namespace quillorchard {

FrameWriter::FrameWriter(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}

bool FrameWriter::write(const std::vector<std::string>& frames) {
    std::lock_guard lock(mutex_);
    for (const std::string& frame : frames) {
        // Once broken_ is set, the || skips writeAll, so nothing is written after a failure.
        broken_ = broken_ || !writeAll(fileDescriptor_, frame);
    }
    return !broken_;
}

}  // namespace quillorchard
