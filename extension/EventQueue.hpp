#pragma once

#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/extension/ExtensionContext.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// Events waiting for the extension's scripts, handed out one per poll in numbered records that are
// delivered again until acknowledged. Touched on the main queue only.
class EventQueue {
  public:
    static EventQueue& shared();

    // A progress payload (loading or upload progress) of a request whose previous payload, still waiting,
    // is a progress payload takes that one's place.
    void append(Json event);
    // The reply dictionary for a poll: the pending record (again), the next record, or the idle answer.
    // Shared with the queue, which keeps the record until it is acknowledged.
    std::shared_ptr<const Json> answer(std::optional<std::int64_t> ack, const Logger& logger);

    // Frees the record that the last answer found acknowledged. It may be large, so it is kept until the
    // poll that acknowledged it has been answered, rather than freed while the answer waits.
    void releaseAcknowledged();

    // Keeps a poll that found nothing open until an event is appended (answered with its record), the
    // time passes, or releaseHeldPoll is called (both answered idle). One poll is held at a time.
    void hold(std::shared_ptr<ExtensionContext> context, std::chrono::milliseconds wait, Logger logger);
    void releaseHeldPoll();

  private:
    struct HeldPoll {
        std::shared_ptr<ExtensionContext> context;
        Logger logger;
        std::unique_ptr<asio::steady_timer> timer;
    };

    // Queues the event, or lets it take the place of its request's progress payload that still waits.
    void enqueue(Json event);
    // Takes the held poll out of its slot and stops its timer.
    std::optional<HeldPoll> takeHeldPoll();

    struct QueuedEvent {
        Json event;
        // The XHR request it belongs to; empty for other events.
        std::string requestId;
    };

    std::optional<HeldPoll> heldPoll;
    std::deque<QueuedEvent> messageQueue;
    // The position (counted from the first event ever queued) of each request's progress payload that
    // still waits as the newest event of that request.
    std::map<std::string, std::uint64_t> waitingProgressPositions;
    std::uint64_t firstPosition = 0;
    std::shared_ptr<const Json> pendingMessage;
    std::shared_ptr<const Json> acknowledgedMessage;
    std::int64_t messageId = 0;
};

// Queues an event; callable from any thread. The event is appended on the main queue.
void sendMessageToExtension(Json event);

// The longest a poll may be held, in milliseconds.
inline constexpr std::int64_t longestPollWait = 30000;

// Answers a poll on the main queue; the request stays open until then. A poll with a wait that finds
// nothing is held for that long (clamped to 0 to longestPollWait). Any new poll first answers the one
// held before it.
void handlePoll(std::shared_ptr<ExtensionContext> context, std::optional<std::int64_t> ack,
                std::optional<std::int64_t> wait);
void answerPoll(std::optional<std::int64_t> ack, std::chrono::milliseconds wait, const Logger& logger,
                std::shared_ptr<ExtensionContext> context);

}  // namespace quillorchard
