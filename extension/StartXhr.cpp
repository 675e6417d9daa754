/*
 * Starts an XmlHttpRequest for the "xhr" message and acknowledges it straight away; each later
 * payload of the request goes to reportXhr with the message's id.
 */
#include "extension/StartXhr.hpp"

#include "extension/EventBuilders.hpp"
#include "extension/ReplyForm.hpp"
#include "extension/XmlHttpRequest.hpp"
#include "platform/values/TypedReads.hpp"

namespace quillorchard {

void startXhr(Json message, ExtensionContext& context) {
    const std::string_view messageKey = ExtensionMessageKey;
    const std::optional<std::string> id = readText(message, "id");
    // Without an id nothing is started, since later payloads could not be matched to the script's
    // request.
    if (!id) {
        completeWithReply(context, messageKey, {{"error", "id missing"}});
        return;
    }
    // The request keeps itself alive through its session while it runs.
    std::make_shared<XmlHttpRequest>(takeDictionary(message, "details"))
        ->load([id = *id](std::optional<Json> payload) { reportXhr(std::move(payload), id); });
    // A bad URL, method or body is not caught here; it arrives later as a failure payload.
    completeWithReply(context, messageKey, {{"result", true}});
}

}  // namespace quillorchard
