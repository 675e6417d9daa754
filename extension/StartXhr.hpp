#pragma once

#include "platform/extension/ExtensionContext.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// "xhr": starts the script's HTTP request and acknowledges it at once; what the request does later
// reaches the script as "xhr" events.
// The message is taken rather than copied: an upload's body may be large.
void startXhr(Json message, ExtensionContext& context);

}  // namespace quillorchard
