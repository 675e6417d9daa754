#pragma once

#include "platform/extension/ExtensionContext.hpp"

namespace quillorchard {

// Runs the extension host: the main thread runs the main queue, reads requests from stdin between its
// blocks and hands them to the handler in order; replies go to stdout. Ends the process once stdin has
// closed, the blocks already queued on the main queue have run and the replies are written.
[[noreturn]] void extensionMain(int argc, char** argv, ExtensionRequestHandling& handler);

}  // namespace quillorchard
