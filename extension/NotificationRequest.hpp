#pragma once

#include <memory>

#include "platform/extension/ExtensionContext.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// The "notification" message: asks for permission, shows or clears a notification, and answers at
// once; what the user does later arrives as events.
void handleNotificationRequest(const Json& message, const std::shared_ptr<ExtensionContext>& context);

}  // namespace quillorchard
