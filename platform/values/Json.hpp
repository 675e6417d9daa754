#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillorchard {

// Message values keep the order of their keys, and whole numbers, fractional numbers and booleans stay
// distinct types.
using Json = nlohmann::ordered_json;

// A member of a dictionary held shared instead of inside it: a large value that its owner keeps as well,
// such as an event that is delivered until it is acknowledged. Printed as the dictionary's last member.
struct SharedMember {
    std::string key;
    std::shared_ptr<const Json> value;
};

// The JSON text of a value; text that is not valid UTF-8 is replaced rather than thrown on.
std::string printed(const Json& value);

// How many bytes at the front of the text stand for themselves inside a JSON string: printable ASCII but
// the quote and the backslash.
std::size_t plainJsonRun(std::string_view text);

// The same text handed over in consecutive pieces, for a large value that should not be held as text
// whole. A piece never ends inside a character; runs of a string's characters come as one piece.
void printInPieces(const Json& value, const std::function<void(std::string_view piece)>& take);

}  // namespace quillorchard
