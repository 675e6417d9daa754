#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/logging/Logger.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// The one writer of replies. A thread of the writer's own prints each queued reply and writes its frames
// one after the other, so the thread reading requests never waits on the pipe to the browser, the frames
// of one reply are never interleaved with another's, and a large reply is held as its value and one
// frame: never as its whole text. A small reply sent while nothing is queued or being written goes out
// at once from the sender's thread when the pipe has room, which spares a wake-up of the writer's thread.
class ReplyWriter {
  public:
    ReplyWriter(int fileDescriptor, Logger logger);
    ~ReplyWriter();
    ReplyWriter(const ReplyWriter&) = delete;
    ReplyWriter& operator=(const ReplyWriter&) = delete;

    // May be called from any thread. Replies sent after finish() are dropped. The shared member, when
    // given, is printed as the reply's last member.
    void send(ReplyValue reply, std::optional<Json> requestId,
              std::optional<SharedMember> sharedMember = std::nullopt);
    // Writes what is queued for at most the given time, then drops what is left with one error line, ends
    // the thread and lets go of the output.
    void finish(std::chrono::milliseconds patience);

  private:
    struct Reply {
        ReplyValue value;
        std::optional<Json> requestId;
        std::optional<SharedMember> sharedMember;
    };

    // Under the lock: true when the reply went out whole in one write that could not block.
    bool writeAtOnce(const Json& reply, const std::optional<Json>& requestId,
                     const std::optional<SharedMember>& sharedMember);
    void run();
    // False when the reply could not be written whole.
    bool write(Reply reply);
    bool writeBytes(std::string_view bytes);
    // How long a wait for the pipe may last: forever until finish(), then what is left of the patience.
    int pollTimeout();

    // A non-blocking description of a pipe, opened for the writer alone; -1 when writing to anything else.
    int ownDescriptor_;
    // Where frames go: the writer's own description, or else the descriptor given.
    int fileDescriptor_;
    int wakeDescriptor_;
    Logger logger_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Reply> replies_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool stopped_ = false;
    // While the writer's thread writes a reply it took from the queue.
    bool writing_ = false;
    // Set by the writer's thread; read by senders too.
    std::atomic<bool> broken_ = false;
    std::thread thread_;
};

}  // namespace quillorchard
