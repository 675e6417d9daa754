#include "platform/io/InputReader.hpp"

#include <fcntl.h>

namespace quillorchard {

InputReader::InputReader(asio::io_context& context, int descriptor,
                         std::function<void(std::string_view)> received, std::function<void()> ended)
    : input_(context),
      descriptor_(descriptor),
      flags_(::fcntl(descriptor, F_GETFL)),
      buffer_(bufferSize, '\0'),
      received_(std::move(received)),
      ended_(std::move(ended)) {
    // What epoll cannot wait for (a regular file, /dev/null) Asio reads at once each time, which suits
    // it: such a read never blocks. An input that cannot be taken at all fails the first read, and ends
    // as a closed one does.
    std::error_code error;
    input_.assign(descriptor, error);
}

void InputReader::start() {
    readMore();
}

void InputReader::readMore() {
    input_.async_read_some(asio::buffer(buffer_), [this](std::error_code error, std::size_t got) {
        if (error || got == 0) {
            // Reading made the descriptor non-blocking; whoever reads it next expects it as it was.
            if (flags_ >= 0) {
                ::fcntl(descriptor_, F_SETFL, flags_);
            }
            ended_();
            return;
        }
        received_(std::string_view(buffer_.data(), got));
        readMore();
    });
}

}  // namespace quillorchard
