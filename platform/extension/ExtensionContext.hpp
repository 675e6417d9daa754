#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/extension/ExtensionItem.hpp"

namespace quillorchard {

// One request from the extension: its input items, and the one way to answer it.
class ExtensionContext {
  public:
    using Completion = std::function<void(std::vector<ExtensionItem> items)>;

    ExtensionContext(std::vector<ExtensionItem> inputItems, Completion completion);
    // A message may be as large as the limits allow; it is freed without a second copy of any part.
    ~ExtensionContext();
    ExtensionContext(const ExtensionContext&) = delete;
    ExtensionContext& operator=(const ExtensionContext&) = delete;

    const std::vector<ExtensionItem>& inputItems() const { return inputItems_; }
    // For a handler that takes a large part of its message instead of copying it.
    std::vector<ExtensionItem>& inputItems() { return inputItems_; }

    // Answers the request. May be called from any thread; only the first call has an effect.
    void completeRequest(std::vector<ExtensionItem> items);

  private:
    std::vector<ExtensionItem> inputItems_;
    Completion completion_;
    std::atomic<bool> completed_{false};
};

class ExtensionRequestHandling {
  public:
    virtual ~ExtensionRequestHandling() = default;
    virtual void beginRequest(std::shared_ptr<ExtensionContext> context) = 0;
    // Called once no more requests can come, before the main queue stops.
    virtual void inputEnded() {}
};

}  // namespace quillorchard
