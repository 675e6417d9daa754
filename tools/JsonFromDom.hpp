#pragma once

#include <simdjson.h>

#include <vector>

#include "platform/values/Json.hpp"
#include "tools/ReplyJoiner.hpp"

namespace quillorchard {

// The value as nlohmann's own parser would build it from the same text: keys in their order, a repeated
// key in its first place with its last value, non-negative whole numbers unsigned and negative ones
// signed, fractional numbers as doubles.
Json jsonFromDom(simdjson::dom::element value);

// The same for a text whose strings were set aside, in their order: each goes back into its place.
Json jsonFromDom(simdjson::dom::element value, std::vector<SetAsideString>& setAside);

}  // namespace quillorchard
