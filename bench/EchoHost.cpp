// The least a native messaging host can do: answer every frame with the same small reply, without
// reading it. Round trips through it are the floor set by process, pipe and framing costs alone.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

namespace {

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main() {
    // A reader that went away must end the loop through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string reply = quillorchard::encodeFrame(R"({"platform":"echo"})");
    bool open = true;
    quillorchard::FrameReader frames([&open, &reply](std::string) { open = open && writeAll(reply); },
                                     [](std::uint32_t) {});
    // Read as the real host does: whatever has arrived, up to 64 KiB at a time.
    std::string buffer(64 * 1024, '\0');
    while (open) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        frames.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return 0;
}
