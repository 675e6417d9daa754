/*
 * Runs a host as a child process and matches its replies to requests. Callers write frames under
 * writeMutex_, while one reader thread started in the constructor decodes stdout frames through
 * ReplyDecoder and resolves promises: enveloped requests by requestId in waiting_, the others in
 * send order from waitingBare_. mutex_ guards the pending tables, the id counter, unmatched_ and
 * outputClosed_; once the output closes, every pending and later request fails. The destructor
 * joins the reader only after the host has exited or been killed, ending its output.
 */
#include "tools/HostClient.hpp"

#include <signal.h>

#include <stdexcept>
#include <variant>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

namespace quillorchard {

namespace {

// Messages at least this long are written in pieces rather than copied into their frame; shorter ones
// go in one write, so that the host wakes once for them.
constexpr std::size_t largeMessageLength = 64 * 1024;

Subprocess spawnHost(const std::string& hostPath, Subprocess::Stream hostErrors,
                     std::vector<std::string> arguments) {
    // The program path goes first, as argv[0].
    arguments.insert(arguments.begin(), hostPath);
    auto host =
        Subprocess::spawn(arguments, {Subprocess::Stream::pipe, Subprocess::Stream::pipe, hostErrors});
    if (!host) {
        throw std::runtime_error("cannot start the host " + hostPath);
    }
    return std::move(*host);
}

}  // namespace

HostClient::HostClient(const std::string& hostPath, Subprocess::Stream hostErrors,
                       std::vector<std::string> arguments)
    : host_(spawnHost(hostPath, hostErrors, std::move(arguments))) {
    // The host may end while we write; that must be a failed write, not the end of this process.
    ::signal(SIGPIPE, SIG_IGN);
    reader_ = std::thread([this] { readReplies(); });
}

HostClient::~HostClient() {
    closeInput();
    // Closing stdin is the host's cue to exit; after ten seconds it is killed, so the join below
    // cannot hang.
    if (!waitForExit(std::chrono::seconds(10))) {
        host_.kill(SIGKILL);
        host_.wait();
    }
    reader_.join();
}

namespace {

std::exception_ptr outputClosed() {
    return std::make_exception_ptr(std::runtime_error("the host closed its output"));
}

// A reply that can no longer come.
std::future<Json> failed() {
    std::promise<Json> never;
    never.set_exception(outputClosed());
    return never.get_future();
}

}  // namespace

std::future<Json> HostClient::request(const Json& message) {
    return requestText(printed(message));
}

std::future<Json> HostClient::requestText(std::string_view message) {
    std::future<Json> reply;
    std::int64_t requestId = 0;
    {
        std::lock_guard lock(mutex_);
        if (outputClosed_) {
            // Checked under the same lock readReplies takes to set the flag, so a request either
            // fails here or gets a promise the reader will still resolve or fail.
            return failed();
        }
        requestId = nextRequestId_++;
        // Registered before sending, so a fast reply always finds its promise.
        reply = waiting_[requestId].get_future();
    }
    const std::string head = R"({"requestId":)" + std::to_string(requestId) + R"(,"message":)";
    if (message.size() < largeMessageLength) {
        sendBytes(encodeFrame(head + std::string(message) + "}"));
        return reply;
    }
    // In pieces: a large message is not copied to be framed.
    const std::string_view tail = "}";
    // The length prefix covers head, message and closing brace; for example a 30-byte head, a
    // 100000-byte message and 1 give 100031.
    const std::string length = frameLengthBytes(head.size() + message.size() + tail.size());
    // Held across all four writes so that no other frame lands between the pieces of this one.
    std::lock_guard lock(writeMutex_);
    for (const std::string_view piece : {std::string_view(length), std::string_view(head), message, tail}) {
        if (!host_.writeInput(piece)) {
            // After one failed write the later pieces are skipped; the reply future is still
            // returned.
            break;
        }
    }
    return reply;
}

std::future<Json> HostClient::requestBare(const Json& message) {
    std::future<Json> reply;
    {
        std::lock_guard lock(mutex_);
        if (outputClosed_) {
            return failed();
        }
        waitingBare_.emplace_back();
        reply = waitingBare_.back().get_future();
    }
    sendBytes(encodeFrame(printed(message)));
    return reply;
}

bool HostClient::sendBytes(std::string_view bytes) {
    std::lock_guard lock(writeMutex_);
    return host_.writeInput(bytes);
}

void HostClient::closeInput() {
    std::lock_guard lock(writeMutex_);
    host_.closeInput();
}

std::optional<int> HostClient::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto code = host_.poll()) {
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::size_t HostClient::unmatchedReplies() const {
    std::lock_guard lock(mutex_);
    return unmatched_;
}

void HostClient::readReplies() {
    FrameReader frames(
        [this](std::string frame) {
            auto decoded = replies_.add(std::move(frame));
            if (auto* reply = std::get_if<Json>(&decoded)) {
                deliver(std::move(*reply));
            } else if (std::holds_alternative<ReplyDecoder::Undecodable>(decoded)) {
                std::lock_guard lock(mutex_);
                ++unmatched_;
            }
        },
        [](std::uint32_t, std::string_view) {});
    frames.feedFrom(host_.outputDescriptor());
    // Whoever still waits learns that no reply will come.
    std::lock_guard lock(mutex_);
    // Set in the same locked section that empties the pending tables, so no request can register
    // after the sweep and wait forever.
    outputClosed_ = true;
    for (auto& [id, promise] : waiting_) {
        promise.set_exception(outputClosed());
    }
    waiting_.clear();
    for (auto& promise : waitingBare_) {
        promise.set_exception(outputClosed());
    }
    waitingBare_.clear();
}

void HostClient::deliver(Json reply) {
    const auto requestId = reply.contains("requestId") ? std::optional(reply["requestId"]) : std::nullopt;
    std::lock_guard lock(mutex_);
    // A requestId that is not an integer or that matches nothing falls through to the bare queue.
    if (requestId && requestId->is_number_integer()) {
        const auto found = waiting_.find(requestId->get<std::int64_t>());
        if (found != waiting_.end()) {
            found->second.set_value(std::move(reply));
            waiting_.erase(found);
            return;
        }
    }
    // A bare message is whatever its sender wrote, an envelope included, so its reply may carry any keys.
    if (!waitingBare_.empty()) {
        // Bare requests are answered first in, first out, so their order of sending must match the
        // host's order of replying.
        waitingBare_.front().set_value(std::move(reply));
        waitingBare_.pop_front();
        return;
    }
    ++unmatched_;
}

}  // namespace quillorchard
