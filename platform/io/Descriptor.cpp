/*
 * Wraps POSIX write and read, retrying EINTR. Callers get a whole write or a plain failure, and
 * reads that fold end of stream and errors into zero.
 */
#include "platform/io/Descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace quillorchard {

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // If zero bytes were written while data remains, retrying could loop for ever, so it is
        // treated as a failure, like an error.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::size_t readSome(int descriptor, std::string& buffer) {
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::string readToEnd(int descriptor) {
    std::string text;
    std::string buffer(64 * 1024, '\0');
    for (std::size_t got; (got = readSome(descriptor, buffer)) > 0;) {
        text.append(buffer, 0, got);
    }
    return text;
}

}  // namespace quillorchard
