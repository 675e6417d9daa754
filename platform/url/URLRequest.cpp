#include "platform/url/URLRequest.hpp"

#include <algorithm>

namespace quillorchard {

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool URLRequest::setValue(std::string_view value, std::string_view field) {
    if (field.empty() || !std::ranges::all_of(field, isTokenCharacter) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return false;
    }
    removeValue(field);
    headerFields_.emplace_back(field, value);
    return true;
}

void URLRequest::removeValue(std::string_view field) {
    std::erase_if(headerFields_,
                  [field](const auto& entry) { return equalsIgnoringCase(entry.first, field); });
}

}  // namespace quillorchard
