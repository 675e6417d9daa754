#pragma once

#include <simdjson.h>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The value as nlohmann's own parser would build it from the same text: keys in their order, a repeated
// key in its first place with its last value, non-negative whole numbers unsigned and negative ones
// signed, fractional numbers as doubles.
Json jsonFromDom(simdjson::dom::element value);

}  // namespace quillorchard
