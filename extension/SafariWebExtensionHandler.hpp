#pragma once

#include "platform/extension/ExtensionContext.hpp"

namespace quillorchard {

// The entry of every native message: names it, logs it, dispatches it and writes the reply.
class SafariWebExtensionHandler final : public ExtensionRequestHandling {
  public:
    void beginRequest(std::shared_ptr<ExtensionContext> context) override;
    void inputEnded() override;
};

}  // namespace quillorchard
