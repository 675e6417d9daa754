#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillorchard {

// HTTP header fields as name and value, in the order they were given or arrived.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// A nonempty run of RFC 9110 token characters, as field names and methods must be.
bool isHTTPToken(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowercased(std::string_view text);
// Without the spaces and tabs around it.
std::string_view trimmed(std::string_view text);
// The value of the first field with the name in any letter case.
std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name);

}  // namespace quillorchard
