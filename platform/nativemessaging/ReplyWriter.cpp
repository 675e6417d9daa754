#include "platform/nativemessaging/ReplyWriter.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/io/Descriptor.hpp"
#include "platform/io/HeapPages.hpp"
#include "platform/nativemessaging/ReplyFrames.hpp"
#include "platform/values/Base64.hpp"

namespace quillorchard {

namespace {

// Whether the value's text may fit the budget: its strings' lengths alone tell most large values apart,
// long before they are printed. Takes the budget's remainder, so a large value stops the walk early.
bool mayPrintWithin(const Json& value, std::size_t& budget) {
    std::size_t least = 1;
    if (value.is_string()) {
        least = value.get_ref<const std::string&>().size();
    } else if (value.is_binary()) {
        least = base64Length(value.get_binary().size());
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (key.size() > budget || !mayPrintWithin(member, budget)) {
                return false;
            }
            budget -= key.size();
        }
    } else if (value.is_array()) {
        for (const Json& element : value) {
            if (!mayPrintWithin(element, budget)) {
                return false;
            }
        }
    }
    if (least > budget) {
        return false;
    }
    budget -= least;
    return true;
}

// A description of the pipe of its own that does not block, which the browser's end and any other
// holder of the descriptor do not share; -1 for anything but a pipe.
int nonBlockingPipe(int fileDescriptor) {
    struct stat status {};
    if (::fstat(fileDescriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return -1;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fileDescriptor);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

ReplyWriter::ReplyWriter(int fileDescriptor, Logger logger)
    : ownDescriptor_(nonBlockingPipe(fileDescriptor)),
      fileDescriptor_(ownDescriptor_ >= 0 ? ownDescriptor_ : fileDescriptor),
      wakeDescriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      logger_(std::move(logger)) {
    if (wakeDescriptor_ < 0) {
        throw std::runtime_error("cannot create the reply writer's wake-up descriptor");
    }
    // A pipe that holds a whole frame lets the reader take a large reply a frame per wake-up rather than
    // 64 KiB at a time. Anything but a pipe refuses, and the system's limit may refuse: both are fine.
    ::fcntl(fileDescriptor_, F_SETPIPE_SZ, static_cast<int>(maximumOutgoingFrameLength));
    thread_ = std::thread([this] { run(); });
}

ReplyWriter::~ReplyWriter() {
    if (thread_.joinable()) {
        finish(std::chrono::milliseconds(0));
    }
    ::close(wakeDescriptor_);
}

void ReplyWriter::send(ReplyValue reply, std::optional<Json> requestId,
                       std::optional<SharedMember> sharedMember) {
    {
        std::lock_guard lock(mutex_);
        if (deadline_) {
            return;
        }
        if (replies_.empty() && !writing_ && writeAtOnce(valueOf(reply), requestId, sharedMember)) {
            return;
        }
        replies_.push_back(Reply{std::move(reply), std::move(requestId), std::move(sharedMember)});
    }
    queued_.notify_one();
}

bool ReplyWriter::writeAtOnce(const Json& reply, const std::optional<Json>& requestId,
                              const std::optional<SharedMember>& sharedMember) {
    std::size_t budget = PIPE_BUF;
    if (broken_ || !mayPrintWithin(reply, budget) ||
        (sharedMember && !mayPrintWithin(*sharedMember->value, budget))) {
        return false;
    }
    const ReplyFrames frames(reply, sharedMember, requestId);
    if (frames.count() != 1) {
        return false;
    }
    bool sent = false;
    frames.write([this, &sent](std::string_view frame) {
        // Up to PIPE_BUF bytes go into a pipe whole or not at all: at once into a pipe that does not block,
        // and otherwise when poll tells that there is room.
        pollfd ready = {fileDescriptor_, POLLOUT, 0};
        if (frame.size() > PIPE_BUF ||
            (ownDescriptor_ < 0 && (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0))) {
            return false;
        }
        const ssize_t written = ::write(fileDescriptor_, frame.data(), frame.size());
        if (written <= 0) {
            // Nothing went out: the writer's thread tries again, and tells of a broken pipe.
            return false;
        }
        sent = true;
        // Anything but a pipe may take less; the rest follows before any other frame can.
        if (!writeAll(fileDescriptor_, frame.substr(static_cast<std::size_t>(written)))) {
            broken_ = true;
        }
        return true;
    });
    return sent;
}

void ReplyWriter::finish(std::chrono::milliseconds patience) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + patience;
    }
    queued_.notify_one();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
    thread_.join();
    // Nothing is written from now on, and the reader must see the end once the given descriptor closes.
    if (ownDescriptor_ >= 0) {
        ::close(ownDescriptor_);
    }
}

void ReplyWriter::run() {
    std::size_t dropped = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        writing_ = false;
        queued_.wait(lock, [this] { return !replies_.empty() || deadline_; });
        if (replies_.empty() || stopped_) {
            dropped += replies_.size();
            replies_.clear();
            break;
        }
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        writing_ = true;
        lock.unlock();
        if (!write(std::move(reply)) && !broken_) {
            // Out of patience: this reply and every one still queued are lost.
            ++dropped;
            lock.lock();
            stopped_ = true;
        }
    }
    if (dropped > 0) {
        logger_.error("Dropped %{public}ld replies: stdout was not read before the host ended", dropped);
    }
}

bool ReplyWriter::write(Reply reply) {
    if (broken_) {
        return false;
    }
    const ReplyFrames frames(valueOf(reply.value), std::move(reply.sharedMember), std::move(reply.requestId));
    if (frames.count() == 0) {
        logger_.error("Dropped a reply: its requestId leaves no room in a frame");
    }
    const bool whole = frames.write([this](std::string_view frame) { return writeBytes(frame); });
    reply = Reply();
    handBackFreedPagesAfter(frames.textLength());
    return whole;
}

int ReplyWriter::pollTimeout() {
    std::lock_guard lock(mutex_);
    if (!deadline_) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool ReplyWriter::writeBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd ready[2] = {{fileDescriptor_, POLLOUT, 0}, {wakeDescriptor_, POLLIN, 0}};
        const int count = ::poll(ready, 2, pollTimeout());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            std::uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeDescriptor_, &wakes, sizeof wakes);
        }
        if (ready[0].revents == 0) {
            continue;
        }
        // A pipe that does not block takes what it has room for. Otherwise, a pipe with room for anything
        // has room for PIPE_BUF bytes, so that write cannot block. The wait above is where a reader that
        // stopped reading costs time, bounded once finishing.
        const ssize_t written =
            ::write(fileDescriptor_, bytes.data(),
                    ownDescriptor_ >= 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (written <= 0) {
            broken_ = true;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace quillorchard
