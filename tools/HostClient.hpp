#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Subprocess.hpp"
#include "platform/values/Json.hpp"
#include "tools/ReplyDecoder.hpp"

namespace quillorchard {

// Talks to a freshly spawned host as a browser does: frames on its stdin, replies from its stdout.
// Chunked replies are joined before they are handed out.
class HostClient {
  public:
    HostClient(const std::string& hostPath, Subprocess::Stream hostErrors,
               std::vector<std::string> arguments = {});
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // Sends the message in an envelope with a fresh requestId; resolves to the whole reply object, or
    // fails once the host has closed its output.
    std::future<Json> request(const Json& message);
    // The same for a message given as JSON text, sent as it is: for texts that no value prints, such as
    // lone surrogate escapes.
    std::future<Json> requestText(std::string_view message);
    // Sends the message bare; resolves to the reply object. Replies that match no enveloped request go
    // to the bare requests in order.
    std::future<Json> requestBare(const Json& message);
    // Writes bytes as they are, for frames a browser would never send.
    bool sendBytes(std::string_view bytes);

    pid_t pid() const { return host_.pid(); }
    // Closes the host's stdin; the host should then exit.
    void closeInput();
    // The host's exit code, or empty if it has not exited within the time.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // Replies that matched no request.
    std::size_t unmatchedReplies() const;

  private:
    void readReplies();
    void deliver(Json reply);

    Subprocess host_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    std::int64_t nextRequestId_ = 1;
    std::map<std::int64_t, std::promise<Json>> waiting_;
    std::deque<std::promise<Json>> waitingBare_;
    // Touched by the reader thread only.
    ReplyDecoder replies_;
    std::size_t unmatched_ = 0;
    bool outputClosed_ = false;
    std::thread reader_;
};

}  // namespace quillorchard
