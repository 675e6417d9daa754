#include "platform/extension/ExtensionContext.hpp"

namespace quillorchard {

ExtensionContext::ExtensionContext(std::vector<ExtensionItem> inputItems, Completion completion)
    : inputItems_(std::move(inputItems)), completion_(std::move(completion)) {}

void ExtensionContext::completeRequest(std::vector<ExtensionItem> items) {
    if (completed_.exchange(true)) {
        return;
    }
    completion_(std::move(items));
}

}  // namespace quillorchard
