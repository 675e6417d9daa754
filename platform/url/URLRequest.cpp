/*
 * Keeps a request's header fields as name-value pairs, at most one entry per name in any letter
 * case.
 */
#include "platform/url/URLRequest.hpp"

#include <algorithm>

namespace quillorchard {

bool URLRequest::setValue(std::string_view value, std::string_view field) {
    // The view is built with length 3 so that NUL is among the refused bytes. A plain literal
    // would end at it.
    if (!isHTTPToken(field) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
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
