#pragma once

#include <memory>

#include "platform/extension/ExtensionContext.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// The "download" message: checks it, starts the download and answers at once with its id. The outcome
// arrives later as a "download" event.
void startDownload(const Json& message, ExtensionContext& context);

}  // namespace quillorchard
