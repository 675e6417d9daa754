// The least a native messaging host can do: answer every frame with the same small reply, without
// reading it. Round trips through it are the floor set by process, pipe and framing costs alone.

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

int main() {
    // A reader that went away must show up as failed writes, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string reply = quillorchard::encodeFrame(R"({"platform":"echo"})");
    // Read as the clients read: whatever has arrived.
    quillorchard::FrameReader frames([&reply](std::string) { quillorchard::writeAll(STDOUT_FILENO, reply); },
                                     [](std::uint32_t, std::string_view) {});
    frames.feedFrom(STDIN_FILENO);
    return 0;
}
