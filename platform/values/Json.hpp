#pragma once

#include <nlohmann/json.hpp>

namespace quillorchard {

// Message values keep the order of their keys, and whole numbers, fractional numbers and booleans stay
// distinct types.
using Json = nlohmann::ordered_json;

// The JSON text of a value; text that is not valid UTF-8 is replaced rather than thrown on.
std::string printed(const Json& value);

}  // namespace quillorchard
