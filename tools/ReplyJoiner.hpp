#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/PagesAhead.hpp"

namespace quillorchard {

// A string taken out of a text before it was parsed, an empty string left in its place: which of the
// text's strings it is (keys included, counted from 0 in the order they are written) and where its
// characters stood in the text left.
struct SetAsideString {
    std::size_t ordinal;
    std::size_t offset;
    std::string content;
};

// Joins the pieces of one chunked reply as they arrive. A string of plain characters that grows past
// longStringLength leaves the text for a string of its own, an empty string standing in its place: a
// body is then copied once, into the value that will hold it, and the final parse skips it.
class ReplyJoiner {
  public:
    // The text's expected length reserves room up front, so it is not moved while it grows.
    ReplyJoiner(std::size_t expectedLength, std::size_t longStringLength);

    void append(std::string_view piece);
    // A piece of plain characters only (as plainJsonRun counts them): none of them can open, end or escape a
    // string, so the piece goes where the text stands without being read.
    void appendPlain(std::string_view piece);

    struct Joined {
        // The text with an empty string in place of each string set aside.
        std::string text;
        // In the order they stand in the text.
        std::vector<SetAsideString> strings;
    };
    Joined take() &&;

  private:
    enum class State { betweenStrings, inString, afterBackslash };

    void appendToString(std::string_view run);
    void endString();
    void restoreSetAside();

    std::size_t expectedLength_;
    std::size_t longStringLength_;
    State state_ = State::betweenStrings;
    std::string text_;
    std::vector<SetAsideString> strings_;
    std::size_t stringsOpened_ = 0;
    // Where the open string's characters start in the text, and whether all of them are plain so far.
    std::size_t stringStart_ = 0;
    bool stringIsPlain_ = false;
    std::optional<std::string> settingAside_;
    PagesAhead pagesAhead_;
};

// The text as it came, each string set aside back in its place.
std::string restoredText(ReplyJoiner::Joined joined);

}  // namespace quillorchard
