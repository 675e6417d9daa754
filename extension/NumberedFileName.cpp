#include "extension/NumberedFileName.hpp"

namespace quillorchard {

std::string numberedFileName(std::string_view name, unsigned long n) {
    const std::string number = " (" + std::to_string(n) + ")";
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file and a trailing one ends the name: neither starts an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string(name) + number;
    }
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

}  // namespace quillorchard
