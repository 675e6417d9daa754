#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillorchard {

struct SendOptions {
    std::string hostPath;
    bool bare = false;
    bool follow = false;
    // How long each reply is waited for.
    double timeoutSeconds = 30;
    std::vector<std::string> messages;
};

// The host beside the running tool.
std::string defaultHostPath();

// quillorchard send: prints each reply as one JSON line; with follow then polls, acknowledging, until
// the queue has stayed idle for a second, and prints every event record. Without messages it reads one
// message per line from the input. A reply that does not come within the timeout ends it with 1.
int runSendCommand(const SendOptions& options, std::istream& input, std::ostream& output,
                   std::ostream& errors);

}  // namespace quillorchard
