// The least a native messaging host can do: answer every frame with the same reply, without reading it:
// the JSON text given as its argument, or a small one. Round trips through it are the floor set by
// process, pipe and framing costs alone.

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

int main(int argc, char** argv) {
    // A reader that went away must show up as failed writes, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string reply = quillorchard::encodeFrame(argc > 1 ? argv[1] : R"({"platform":"echo"})");
    // Read as the clients read: whatever has arrived.
    quillorchard::FrameReader frames([&reply](std::string) { quillorchard::writeAll(STDOUT_FILENO, reply); },
                                     [](std::uint32_t, std::string_view) {});
    frames.feedFrom(STDIN_FILENO);
    return 0;
}
