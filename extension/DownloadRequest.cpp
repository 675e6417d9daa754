/*
 * Checks a "download" message and starts the download. The reply comes at once, with the message's
 * id or with an error naming the first field that failed; the outcome reaches the script later as
 * its own event.
 */
#include "extension/DownloadRequest.hpp"

#include "extension/ExtensionUtilities.hpp"
#include "extension/ReplyForm.hpp"
#include "platform/values/TypedReads.hpp"

namespace quillorchard {

namespace {

Json downloadReply(const Json& message) {
    const std::optional<std::string> id = readText(message, "id");
    if (!id) {
        return {{"error", "id missing"}};
    }
    const Json details = readDictionary(message, "details");
    const std::optional<std::string> urlText = readText(details, "url");
    if (!urlText) {
        return {{"error", "url missing"}};
    }
    const std::optional<URL> url = URL::parse(*urlText);
    if (!url) {
        return {{"error", "invalid url"}};
    }
    // The text the script sent travels along with the parsed URL, so the later event names the URL
    // in that same text.
    downloadFile(*url, readText(details, "filename"), *id, *urlText);
    return {{"result", {{"id", *id}}}};
}

}  // namespace

void startDownload(const Json& message, ExtensionContext& context) {
    completeWithReply(context, ExtensionMessageKey, downloadReply(message));
}

}  // namespace quillorchard
