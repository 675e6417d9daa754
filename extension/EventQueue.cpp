#include "extension/EventQueue.hpp"

#include <algorithm>
#include <utility>

#include "extension/ExtensionLogging.hpp"
#include "extension/ReplyForm.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace quillorchard {

namespace {

constexpr std::int64_t firstDeliveryTimeout = 100;
constexpr std::int64_t longestRedeliveryTimeout = 1000;
constexpr std::int64_t idleTimeout = 2000;

std::shared_ptr<const Json> idleAnswer() {
    return std::make_shared<const Json>(Json{{"to", idleTimeout}});
}

// The request id of an XHR event, and whether it is a progress payload: a loading payload, or upload
// progress (the opened payload shares its readyState but counts nothing).
std::optional<std::pair<std::string, bool>> xhrRequest(const Json& event) {
    const auto name = event.find("eventName");
    const auto id = event.find("id");
    if (name == event.end() || *name != "xhr" || id == event.end() || !id->is_string()) {
        return std::nullopt;
    }
    const auto data = event.find("data");
    if (data == event.end() || !data->is_object()) {
        return std::pair(id->get<std::string>(), false);
    }
    const Json readyState = data->value("readyState", Json());
    const bool progress = readyState == 3 || (readyState == 1 && data->contains("loaded"));
    return std::pair(id->get<std::string>(), progress);
}

}  // namespace

EventQueue& EventQueue::shared() {
    static EventQueue queue;
    return queue;
}

void EventQueue::append(Json event) {
    enqueue(std::move(event));
    if (std::optional<HeldPoll> held = takeHeldPoll()) {
        completeWithReply(*held->context, ExtensionMessageKey, answer(std::nullopt, held->logger));
    }
}

void EventQueue::enqueue(Json event) {
    auto request = xhrRequest(event);
    if (!request) {
        messageQueue.push_back({std::move(event), std::string()});
        return;
    }
    auto& [id, progress] = *request;
    const auto waiting = waitingProgressPositions.find(id);
    if (progress && waiting != waitingProgressPositions.end()) {
        messageQueue[waiting->second - firstPosition].event = std::move(event);
        return;
    }
    if (progress) {
        waitingProgressPositions.emplace(id, firstPosition + messageQueue.size());
    } else if (waiting != waitingProgressPositions.end()) {
        // Later payloads of the request go behind this one, so it no longer takes their place.
        waitingProgressPositions.erase(waiting);
    }
    messageQueue.push_back({std::move(event), std::move(id)});
}

void EventQueue::hold(std::shared_ptr<ExtensionContext> context, std::chrono::milliseconds wait,
                      Logger logger) {
    releaseHeldPoll();
    auto timer = std::make_unique<asio::steady_timer>(MainQueue::shared().context(), wait);
    timer->async_wait([this, held = context.get()](const std::error_code& error) {
        if (!error && heldPoll && heldPoll->context.get() == held) {
            releaseHeldPoll();
        }
    });
    heldPoll = HeldPoll{std::move(context), std::move(logger), std::move(timer)};
}

void EventQueue::releaseAcknowledged() {
    acknowledgedMessage.reset();
}

void EventQueue::releaseHeldPoll() {
    if (std::optional<HeldPoll> held = takeHeldPoll()) {
        completeWithReply(*held->context, ExtensionMessageKey, idleAnswer());
    }
}

std::optional<EventQueue::HeldPoll> EventQueue::takeHeldPoll() {
    std::optional<HeldPoll> held = std::exchange(heldPoll, std::nullopt);
    if (held) {
        held->timer->cancel();
    }
    return held;
}

std::shared_ptr<const Json> EventQueue::answer(std::optional<std::int64_t> ack, const Logger& logger) {
    if (pendingMessage && ack && (*pendingMessage)["id"].get<std::int64_t>() == *ack) {
        acknowledgedMessage = std::move(pendingMessage);
        ++messageId;
    }
    if (pendingMessage) {
        logger.error("Send message with id: %ld again!", (*pendingMessage)["id"].get<std::int64_t>());
        const std::int64_t to = (*pendingMessage)["to"].get<std::int64_t>();
        const std::int64_t next = std::min(to * 2, longestRedeliveryTimeout);
        if (next == to) {
            return pendingMessage;
        }
        // A new record, since the one answered before may still be being written. The timeouts stop
        // growing after a few deliveries, and from then on the same record goes out again.
        auto record = std::make_shared<Json>(*pendingMessage);
        (*record)["to"] = next;
        pendingMessage = std::move(record);
        return pendingMessage;
    }
    if (messageQueue.empty()) {
        return idleAnswer();
    }
    // The event may be large. A braced list would copy it, and so would the record's members growing
    // their storage, since their keys are constant and cannot be moved.
    const std::string frontRequestId = std::move(messageQueue.front().requestId);
    Json record = Json::object();
    record.get_ref<Json::object_t&>().reserve(3);
    record["event"] = std::move(messageQueue.front().event);
    record["id"] = messageId;
    record["to"] = firstDeliveryTimeout;
    pendingMessage = std::make_shared<const Json>(std::move(record));
    messageQueue.pop_front();
    if (const auto waiting = waitingProgressPositions.find(frontRequestId);
        waiting != waitingProgressPositions.end() && waiting->second == firstPosition) {
        waitingProgressPositions.erase(waiting);
    }
    ++firstPosition;
    return pendingMessage;
}

void sendMessageToExtension(Json event) {
    mainQueue().async([event = std::move(event)]() mutable {
        handlerLogger().info("Queue message for sendMessageToExtension: %s", event);
        EventQueue::shared().append(std::move(event));
    });
}

void handlePoll(std::shared_ptr<ExtensionContext> context, std::optional<std::int64_t> ack,
                std::optional<std::int64_t> wait) {
    const std::chrono::milliseconds holdFor(std::clamp<std::int64_t>(wait.value_or(0), 0, longestPollWait));
    auto answer = [context = std::move(context), ack, holdFor]() mutable {
        answerPoll(ack, holdFor, handlerLogger(), std::move(context));
    };
    // Read on the main queue with nothing before it, the poll is answered as a block of its own would
    // answer it, a hand-over sooner.
    if (MainQueue::shared().isCurrentAndIdle()) {
        answer();
        return;
    }
    mainQueue().async(std::move(answer));
}

void answerPoll(std::optional<std::int64_t> ack, std::chrono::milliseconds wait, const Logger& logger,
                std::shared_ptr<ExtensionContext> context) {
    EventQueue& queue = EventQueue::shared();
    queue.releaseHeldPoll();
    std::shared_ptr<const Json> reply = queue.answer(ack, logger);
    if (wait.count() > 0 && !reply->contains("event")) {
        queue.hold(std::move(context), wait, logger);
    } else {
        completeWithReply(*context, ExtensionMessageKey, std::move(reply));
    }
    queue.releaseAcknowledged();
}

}  // namespace quillorchard
