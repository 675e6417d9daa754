// Checks BROWSER=ID arguments with the tool's rules, so a package is never built with ids that the tool
// would refuse.
#include <iostream>
#include <map>
#include <string>

#include "tools/ExtensionId.hpp"

int main(int argc, char** argv) {
    const std::map<std::string, quillorchard::Browser> browsers = {
        {"chromium", quillorchard::Browser::chromium},
        {"firefox", quillorchard::Browser::firefox},
    };
    int status = 0;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const auto separator = argument.find('=');
        const std::string id = argument.substr(separator + 1);
        if (const auto problem =
                quillorchard::extensionIdProblem(browsers.at(argument.substr(0, separator)), id)) {
            std::cout << id << ": " << *problem << "\n";
            status = 1;
        }
    }
    return status;
}
