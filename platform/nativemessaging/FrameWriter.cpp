#include "platform/nativemessaging/FrameWriter.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace quillorchard {

FrameWriter::FrameWriter(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}

bool FrameWriter::write(const std::vector<std::string>& frames) {
    std::lock_guard lock(mutex_);
    for (const std::string& frame : frames) {
        std::string_view rest = frame;
        while (!broken_ && !rest.empty()) {
            const ssize_t written = ::write(fileDescriptor_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                broken_ = true;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return !broken_;
}

}  // namespace quillorchard
