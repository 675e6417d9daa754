/*
 * Answers the "notification" native message by reading its action and id and handing the work to
 * WebExtNotification. The request is completed at once with a result or error reply. What the user
 * does later is reported through the callbacks given here.
 */
#include "extension/NotificationRequest.hpp"

#include "extension/EventBuilders.hpp"
#include "extension/ExtensionLogging.hpp"
#include "extension/ReplyForm.hpp"
#include "extension/WebExtNotification.hpp"
#include "platform/values/TypedReads.hpp"

namespace quillorchard {

void handleNotificationRequest(const Json& message, const std::shared_ptr<ExtensionContext>& context) {
    const std::string_view messageKey = ExtensionMessageKey;
    const std::optional<std::string> action = readText(message, "action");
    if (!action) {
        completeWithReply(*context, messageKey, {{"error", "action missing"}});
        return;
    }
    // The id is read for every action but required only for create and clear; a permission request
    // ignores it.
    const std::optional<std::string> id = readText(message, "id");
    if (*action == "permission") {
        // The shared delegate keeps this status callback and calls it again at later shows, so it
        // reports every later status, not only this request's.
        WebExtNotification::handleAuthorization([](const std::string& status) { reportPermission(status); });
        completeWithReply(*context, messageKey, {{"result", true}});
    } else if (*action == "create" || *action == "clear") {
        if (!id) {
            completeWithReply(*context, messageKey, {{"error", "id missing"}});
            return;
        }
        if (*action == "create") {
            // The id is copied into the callback because the user's answer arrives after this
            // request has completed and the message is gone.
            WebExtNotification::show(
                *id, readDictionary(message, "details"),
                [id = *id](std::optional<bool> clicked, std::optional<std::string> error) {
                    reportNotification(clicked, std::move(error), id);
                });
        } else {
            WebExtNotification::clear(*id, [id = *id] { reportNotificationClosed(id); });
        }
        // The reply only acknowledges that the action was handed on, not that the notification was
        // shown or cleared.
        completeWithReply(*context, messageKey, {{"result", true}});
    } else {
        handlerLogger().error("#appex(<-background): notification -> action unknown: %s }", *action);
        // An unknown action is logged and the request ends with one empty item, with no reply
        // under the message key.
        context->completeRequest({ExtensionItem{}});
    }
}

}  // namespace quillorchard
