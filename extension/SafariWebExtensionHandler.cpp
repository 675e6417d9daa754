/*
 * Receives each native message from the web extension. The first input item's user info supplies
 * the profile and the message dictionary. The message's method is mapped to a MessageName and
 * handed to one handler, which completes the request itself. Missing or unknown methods get an
 * error reply so that no caller is left waiting. When input ends, any poll the event queue is
 * holding is released on the main queue.
 */
#include "extension/SafariWebExtensionHandler.hpp"

#include "extension/DownloadRequest.hpp"
#include "extension/EventQueue.hpp"
#include "extension/ExtensionLogging.hpp"
#include "extension/MessageName.hpp"
#include "extension/NotificationRequest.hpp"
#include "extension/ReplyForm.hpp"
#include "extension/StartXhr.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/values/TypedReads.hpp"
#include "platform/values/UUID.hpp"
#include "shared/PlatformText.hpp"

namespace quillorchard {

namespace {

constexpr std::string_view operationName = "beginRequest(with:)";

// Also the answer to a message without a name we know, so that no caller waits for a reply.
Json unknownMethod() {
    return {{"error", "unknown method"}};
}

Json writeClipboard(const Json& message, const Logger& logger) {
    const Json& details = readDictionary(message, "details");
    const std::optional<std::string> mimeType = readText(details, "mimetype");
    const std::optional<std::string> content = readText(details, "content");
    if (!content) {
        logger.error("%{public}s - No content to copy to clipboard", operationName);
        return {{"error", "no content"}};
    }
    // A missing MIME type compares unequal to "text/html", so it and every other type are written
    // as plain text.
    const std::string_view type = mimeType == "text/html" ? UTType::html : UTType::plainText;
    // A failed write to the general pasteboard becomes an error reply rather than a result.
    if (!Pasteboard::general()->setValue(*content, type)) {
        logger.error("%{public}s - Could not write to clipboard", operationName);
        return {{"error", "clipboard unavailable"}};
    }
    return {{"result", true}};
}

// The request's message moved out of it; nothing reads it afterwards.
Json takeMessage(ExtensionContext& context, std::string_view key) {
    // The reference is not const because the dictionary is moved out of the item's user info.
    std::vector<ExtensionItem>& items = context.inputItems();
    // With no item or no user info the result is an empty dictionary, which startXhr then rejects
    // for lack of an id.
    if (items.empty() || !items.front().userInfo) {
        return Json::object();
    }
    return takeDictionary(*items.front().userInfo, key);
}

}  // namespace

void SafariWebExtensionHandler::beginRequest(std::shared_ptr<ExtensionContext> context) {
    const Logger& logger = handlerLogger();
    // Null when the request has no input items, so front() is never called on an empty list.
    const ExtensionItem* inputItem = context->inputItems().empty() ? nullptr : &context->inputItems().front();
    // Lives for the whole process, so the reference below never dangles when there is no user
    // info.
    static const Json noUserInfo;
    const Json& userInfo = inputItem != nullptr && inputItem->userInfo ? *inputItem->userInfo : noUserInfo;
    const std::optional<std::string> profileText = readText(userInfo, ExtensionProfileKey);
    // Text that does not parse as a UUID leaves the profile empty, and it is then logged as
    // "none".
    const std::optional<UUID> profile = profileText ? UUID::fromString(*profileText) : std::nullopt;
    const Json& message = readDictionary(userInfo, ExtensionMessageKey);

    const std::optional<std::string> methodText = readText(message, "method");
    // Both a missing method and text that messageName does not map end here with the
    // unknown-method reply.
    const std::optional<MessageName> name = methodText ? messageName(*methodText) : std::nullopt;
    if (!name) {
        logger.error("%{public}s - could not get message name from web extension", operationName);
        completeWithReply(*context, ExtensionMessageKey, unknownMethod());
        return;
    }
    // Polls come several times a second and carry nothing worth a line.
    if (*name != MessageName::poll) {
        logger.info("Received message from browser.runtime.sendNativeMessage: %s (profile: %s)", message,
                    profile ? profile->uuidString() : std::string("none"));
    }

    // Each branch hands the request to exactly one completer and returns.
    switch (*name) {
        case MessageName::getPlatForm:
            completeWithReply(*context, ExtensionMessageKey, objectWithMember("platform", platformName()));
            return;
        case MessageName::clipboard:
            completeWithReply(*context, ExtensionMessageKey, writeClipboard(message, logger));
            return;
        case MessageName::unknown:
            completeWithReply(*context, ExtensionMessageKey, unknownMethod());
            return;
        case MessageName::xhr:
            // The xhr message is moved out of the request, not read through `message`. `message`
            // refers into the same user info, so it must not be read after the take.
            startXhr(takeMessage(*context, ExtensionMessageKey), *context);
            return;
        case MessageName::notification:
            handleNotificationRequest(message, context);
            return;
        case MessageName::download:
            startDownload(message, *context);
            return;
        case MessageName::poll:
            // A missing ack or wait is passed on as an empty value.
            handlePoll(context, readWholeNumber(message, "ack"), readWholeNumber(message, "wait"));
            return;
    }
}

void SafariWebExtensionHandler::inputEnded() {
    // A held poll would otherwise never be answered: nothing more can ask for events.
    mainQueue().async([] { EventQueue::shared().releaseHeldPoll(); });
}

}  // namespace quillorchard
