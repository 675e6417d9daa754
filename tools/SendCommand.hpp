#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillorchard {

struct SendOptions {
    std::string hostPath;
    bool bare = false;
    bool follow = false;
    std::vector<std::string> messages;
};

// The host beside the running tool.
std::string defaultHostPath();

// quillorchard send: prints each reply as one JSON line; with follow then polls, acknowledging, until
// the queue has stayed idle for a second, and prints every event record. Without messages it reads one
// message per line from the input.
int runSendCommand(const SendOptions& options, std::istream& input, std::ostream& output,
                   std::ostream& errors);

}  // namespace quillorchard
