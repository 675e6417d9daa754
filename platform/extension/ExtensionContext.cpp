/*
 * Holds one request's input items and its completion. The atomic exchange in completeRequest lets
 * only the first caller, from any thread, run the completion. The destructor passes each item's
 * user information, when present, to clearInnermostFirst.
 */
#include "platform/extension/ExtensionContext.hpp"

namespace quillorchard {

ExtensionContext::ExtensionContext(std::vector<ExtensionItem> inputItems, Completion completion)
    : inputItems_(std::move(inputItems)), completion_(std::move(completion)) {}

ExtensionContext::~ExtensionContext() {
    for (ExtensionItem& item : inputItems_) {
        if (item.userInfo) {
            clearInnermostFirst(*item.userInfo);
        }
    }
}

void ExtensionContext::completeRequest(std::vector<ExtensionItem> items) {
    if (completed_.exchange(true)) {
        return;
    }
    completion_(std::move(items));
}

}  // namespace quillorchard
