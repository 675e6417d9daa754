#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillorchard {

// quillorchard send [--host PATH] [--bare] [--follow] [MESSAGE...]
// Prints each reply as one JSON line; with --follow then polls, acknowledging, until the queue has
// stayed idle for a second, and prints every event record. Without MESSAGE it reads one message per
// line from the input.
int runSendCommand(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
                   std::ostream& errors);

}  // namespace quillorchard
