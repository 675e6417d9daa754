#include "extension/EventQueue.hpp"

#include "extension/ExtensionLogging.hpp"
#include "extension/ReplyForm.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace quillorchard {

namespace {

constexpr std::int64_t firstDeliveryTimeout = 100;
constexpr std::int64_t longestRedeliveryTimeout = 1000;
constexpr std::int64_t idleTimeout = 2000;

}  // namespace

EventQueue& EventQueue::shared() {
    static EventQueue queue;
    return queue;
}

void EventQueue::append(Json event) {
    messageQueue.push_back(std::move(event));
}

Json EventQueue::answer(std::optional<std::int64_t> ack, const Logger& logger) {
    if (pendingMessage && ack && (*pendingMessage)["id"].get<std::int64_t>() == *ack) {
        pendingMessage.reset();
        ++messageId;
    }
    if (pendingMessage) {
        Json& record = *pendingMessage;
        logger.error("Send message with id: %ld again!", record["id"].get<std::int64_t>());
        const std::int64_t doubled = record["to"].get<std::int64_t>() * 2;
        record["to"] = doubled < longestRedeliveryTimeout ? doubled : longestRedeliveryTimeout;
        return record;
    }
    if (messageQueue.empty()) {
        return {{"to", idleTimeout}};
    }
    pendingMessage =
        Json{{"event", std::move(messageQueue.front())}, {"id", messageId}, {"to", firstDeliveryTimeout}};
    messageQueue.pop_front();
    return *pendingMessage;
}

void sendMessageToExtension(Json event) {
    mainQueue().async([event = std::move(event)]() mutable {
        handlerLogger().info("Queue message for sendMessageToExtension: %s", event);
        EventQueue::shared().append(std::move(event));
    });
}

void handlePoll(std::shared_ptr<ExtensionContext> context, std::optional<std::int64_t> ack) {
    mainQueue().async(
        [context = std::move(context), ack, logger = handlerLogger()] { answerPoll(ack, logger, *context); });
}

void answerPoll(std::optional<std::int64_t> ack, const Logger& logger, ExtensionContext& context) {
    const MessageKeys keys = messageKeysForRunningSystem();
    completeWithReply(context, keys.message, EventQueue::shared().answer(ack, logger));
}

}  // namespace quillorchard
