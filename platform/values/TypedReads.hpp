#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard {

// Typed reads from a dictionary. A value of another type counts as absent: text is not a number, a
// number is not text, a boolean is not a number and 5.5 is not a whole number. A value that is not a
// dictionary has no entries.
std::optional<std::string> readText(const Json& dictionary, std::string_view key);
// The same, not copied: the text lives as long as the dictionary holds it unchanged.
std::optional<std::string_view> readTextInPlace(const Json& dictionary, std::string_view key);
std::optional<std::int64_t> readWholeNumber(const Json& dictionary, std::string_view key);
std::optional<bool> readBoolean(const Json& dictionary, std::string_view key);
// An absent or mistyped dictionary reads as an empty one. The value is not copied: messages may be large.
const Json& readDictionary(const Json& dictionary, std::string_view key);
// The same dictionary moved out of its parent, which keeps null in its place.
Json takeDictionary(Json& dictionary, std::string_view key);

}  // namespace quillorchard
