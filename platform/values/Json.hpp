#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quillorchard {

// Message values keep the order of their keys, and whole numbers, fractional numbers and booleans stay
// distinct types. A binary value holds bytes and is printed as the JSON string of their Base64 text, so
// that a large body is kept as its bytes and encoded only while it is written.
using Json = nlohmann::ordered_json;

// A member of a dictionary held shared instead of inside it: a large value that its owner keeps as well,
// such as an event that is delivered until it is acknowledged. Printed as the dictionary's last member.
struct SharedMember {
    std::string key;
    std::shared_ptr<const Json> value;
};

// A reply's value: its own, or one its owner holds as well, such as a record delivered until it is
// acknowledged, printed whole without being copied.
using ReplyValue = std::variant<Json, std::shared_ptr<const Json>>;
const Json& valueOf(const ReplyValue& reply);

// An object of one member, built in place: a braced list builds and copies a temporary array for each
// member, which every request's reply would pay for.
Json objectWithMember(std::string key, Json value);

// The JSON text of a value; text that is not valid UTF-8 is replaced rather than thrown on. Values that
// may hold binary ones are printed so, never by the library's dump, which makes an object of them.
std::string printed(const Json& value);

// How many bytes at the front of the text stand for themselves inside a JSON string: printable ASCII but
// the quote and the backslash.
std::size_t plainJsonRun(std::string_view text);

// Empties the value's containers from the innermost out, one element at a time. The library's destructor
// first moves every element of a container onto a stack of its own, which for a large container holds a
// second copy of its elements, grown by doubling. Recurses once per level of nesting.
void clearInnermostFirst(Json& value);

}  // namespace quillorchard
