#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillorchard {

// A chunk frame exactly as the host writes one for a reply of plain text:
// {"requestId":R,"chunk":"...","index":I,"count":C}, or the same without the requestId, the numbers whole
// and in their shortest form, the piece printable ASCII with the escapes the host writes. Nearly every
// frame of a large reply has this form; it is read without a parser, and any other frame is left to one.
struct HostChunkFrame {
    // The requestId's printed text, empty without one.
    std::string_view requestId;
    // The piece still escaped: appendUnescaped gives its text.
    std::string_view escapedPiece;
    // Without a single escape: the piece is its own text, and every character in it is plain.
    bool plain;
    std::int64_t index;
    std::int64_t count;
};

std::optional<HostChunkFrame> hostChunkFrame(std::string_view frame);

// The character an escape in a host chunk stands for, given what follows its backslash; how much of that
// the escape takes goes to `length`.
char unescapedCharacter(std::string_view afterBackslash, std::size_t& length);

// Hands the text of a piece taken by hostChunkFrame to `append`, run by run.
template <typename Append>
void appendUnescaped(std::string_view escapedPiece, Append&& append) {
    while (!escapedPiece.empty()) {
        const std::size_t backslash = escapedPiece.find('\\');
        if (backslash != 0) {
            append(escapedPiece.substr(0, backslash));
            if (backslash == std::string_view::npos) {
                return;
            }
            escapedPiece.remove_prefix(backslash);
        }
        std::size_t length = 0;
        const char character = unescapedCharacter(escapedPiece.substr(1), length);
        append(std::string_view(&character, 1));
        escapedPiece.remove_prefix(1 + length);
    }
}

}  // namespace quillorchard
