#include <iostream>
#include <string>
#include <vector>

#include "tools/SendCommand.hpp"

namespace {

constexpr const char* usage =
    "usage: quillorchard send [--host PATH] [--bare] [--follow] [MESSAGE...]\n"
    "  Starts the host as a browser does, sends each JSON MESSAGE (or one per line of the input)\n"
    "  and prints each reply as one JSON line. --follow then polls and prints every event record.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments.front() != "send") {
        std::cerr << usage;
        return 2;
    }
    return quillorchard::runSendCommand({arguments.begin() + 1, arguments.end()}, std::cin, std::cout,
                                        std::cerr);
}
