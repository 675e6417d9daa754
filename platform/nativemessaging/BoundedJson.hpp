#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/nativemessaging/TextMarks.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// Deeper values are refused before parsing: printing or freeing them recursively could exhaust the stack.
inline constexpr std::size_t maximumMessageDepth = 256;
// A value costs up to 20 times its text once built (an empty list: 3 bytes of text, about 60 once
// built), so a frame of many small values could outgrow four times its size; past this count the frame
// is refused before anything is built.
inline constexpr std::size_t maximumMessageValues = 400'000;

// Why a JSON text is refused: the reason for the log, and the error its sender is told.
struct JsonRefusal {
    std::string reason;
    std::string_view error;

    bool operator==(const JsonRefusal&) const = default;
};

inline const JsonRefusal notJson{"not JSON", "message is not valid JSON"};

// The value of a JSON text, or why it is refused. A first pass counts values and depth without
// building anything; the second builds the value, moving strings out of the parser instead of copying.
std::variant<Json, JsonRefusal> parseBoundedJson(std::string text, const TextMarks& marks);

}  // namespace quillorchard
