#pragma once

#include <cstddef>
#include <string_view>

namespace quillorchard {

// What the readers of a request's text ask of all of it, found in one pass: a large text is read once
// here rather than once per question.
struct TextMarks {
    // Every value but the first stands after one of "[", ":" and ",", so one more than their count bounds
    // the values from above, strings' contents included.
    std::size_t valueSeparators = 0;
    bool hasBackslash = false;
    bool hasMinus = false;

    std::size_t mostValues() const { return valueSeparators + 1; }
};

TextMarks textMarks(std::string_view text);

}  // namespace quillorchard
