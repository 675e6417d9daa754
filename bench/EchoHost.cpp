// The least a native messaging host can do: answer every frame with the same reply, without reading it:
// the JSON text given as its argument, or a small one. Round trips through it are the floor set by
// process, pipe and framing costs alone.

#include <unistd.h>

#include <csignal>
#include <string>

#include "bench/Echo.hpp"

int main(int argc, char** argv) {
    // A reader that went away must show up as failed writes, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string reply = echoReplyFrame(argc, argv);
    // Read as the clients read: whatever has arrived.
    echoingFrameReader(reply).feedFrom(STDIN_FILENO);
    return 0;
}
