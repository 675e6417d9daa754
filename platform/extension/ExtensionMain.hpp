#pragma once

#include "platform/extension/ExtensionContext.hpp"

namespace quillorchard {

// Runs the extension host: requests are read from stdin on a thread of their own and handed to the
// handler in order; the main thread runs the main queue; replies go to stdout. Ends the process once
// stdin has closed, the blocks already queued on the main queue have run and the replies are written.
[[noreturn]] void extensionMain(int argc, char** argv, ExtensionRequestHandling& handler);

}  // namespace quillorchard
