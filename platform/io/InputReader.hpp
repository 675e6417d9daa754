#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillorchard {

// Reads a descriptor from an Asio loop, which sleeps in epoll until there is something to read, handing
// on each piece as it arrives until the input ends or fails. Takes the descriptor over, and closes it
// when destroyed.
class InputReader {
  public:
    // Pieces are at most this long.
    static constexpr std::size_t bufferSize = 64 * 1024;

    InputReader(asio::io_context& context, int descriptor, std::function<void(std::string_view)> received,
                std::function<void()> ended);

    void start();

  private:
    void readMore();

    asio::posix::stream_descriptor input_;
    int descriptor_;
    int flags_;
    std::string buffer_;
    std::function<void(std::string_view)> received_;
    std::function<void()> ended_;
};

}  // namespace quillorchard
