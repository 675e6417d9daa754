// The echo host's work, waited for as the real host waits: stdin read without blocking from an Asio
// loop, which sleeps in epoll until a frame arrives. Round trips through it show what that way of waiting
// costs on its own, apart from anything the host does with a frame.

#include <unistd.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <csignal>
#include <string>

#include "bench/Echo.hpp"

namespace {

class EchoLoop {
  public:
    EchoLoop(asio::io_context& context, std::string reply)
        : reply_(std::move(reply)), frames_(echoingFrameReader(reply_)), input_(context, STDIN_FILENO) {}

    void readMore() {
        input_.async_read_some(asio::buffer(buffer_), [this](std::error_code error, std::size_t got) {
            if (error || got == 0) {
                return;
            }
            frames_.feed(std::string_view(buffer_.data(), got));
            readMore();
        });
    }

  private:
    const std::string reply_;
    quillorchard::FrameReader frames_;
    asio::posix::stream_descriptor input_;
    std::array<char, 64 * 1024> buffer_{};
};

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away must show up as failed writes, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Run by one thread, as the host's main queue is.
    asio::io_context context{1};
    EchoLoop loop(context, echoReplyFrame(argc, argv));
    loop.readMore();
    context.run();
    return 0;
}
