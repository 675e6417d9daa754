// The echo host's work, waited for as the real host waits: stdin read by the host's reader from an Asio
// loop, which sleeps in epoll until a frame arrives. Round trips through it show what that way of waiting
// costs on its own, apart from anything the host does with a frame.

#include <unistd.h>

#include <asio/io_context.hpp>
#include <csignal>
#include <string>

#include "bench/Echo.hpp"
#include "platform/io/InputReader.hpp"

int main(int argc, char** argv) {
    // A reader that went away must show up as failed writes, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string reply = echoReplyFrame(argc, argv);
    quillorchard::FrameReader frames = echoingFrameReader(reply);
    // Run by one thread, as the host's main queue is; it returns once the input has ended.
    asio::io_context context{1};
    quillorchard::InputReader input(
        context, STDIN_FILENO, [&frames](std::string_view bytes) { frames.feed(bytes); }, [] {});
    input.start();
    context.run();
    return 0;
}
