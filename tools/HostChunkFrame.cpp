/*
 * Recognises a host chunk frame by matching its fixed shape key by key rather than parsing JSON,
 * and turns its escapes back into characters. Each helper advances a string_view past what it
 * took, so hostChunkFrame consumes the frame front to back; any deviation yields none so the
 * caller can fall back to a full parser. The returned views point into the frame, which must
 * outlive the result.
 */
#include "tools/HostChunkFrame.hpp"

#include "platform/values/HexDigit.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

namespace {

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// Digits without a leading zero, few enough to fit 63 bits.
std::optional<std::string_view> takeWholeNumber(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // Eighteen digits stay below 10^18, under the int64 limit of about 9.2e18, so valueOf cannot
    // overflow; "07" fails because only the shortest form is accepted.
    if (digits == 0 || digits > 18 || (digits > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    const std::string_view number = text.substr(0, digits);
    text.remove_prefix(digits);
    return number;
}

// Only given digits that takeWholeNumber accepted, so no sign or check is needed; "123" gives
// (1*10+2)*10+3.
std::int64_t valueOf(std::string_view digits) {
    std::int64_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
    }
    return value;
}

// The length of an escape the host writes, after its backslash: a one-letter escape, or "u00" and two
// hex digits of an ASCII character. Zero for anything else.
std::size_t hostEscapeLength(std::string_view afterBackslash) {
    if (afterBackslash.empty()) {
        return 0;
    }
    switch (afterBackslash.front()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return 1;
        case 'u':
            return afterBackslash.size() >= 5 && afterBackslash.substr(1, 2) == "00" &&
                           hexDigitValue(afterBackslash[3]) >= 0 && hexDigitValue(afterBackslash[3]) < 8 &&
                           hexDigitValue(afterBackslash[4]) >= 0
                       ? 5
                       : 0;
        default:
            return 0;
    }
}

// The piece up to its closing quote, if everything in it is printable ASCII or a host escape; whether it
// holds no escape goes to `plain`.
std::optional<std::string_view> takeEscapedPiece(std::string_view& text, bool& plain) {
    std::size_t at = 0;
    plain = true;
    for (;;) {
        // Skips the run plainJsonRun counts as plain; reaching the end without a closing quote
        // fails.
        at += plainJsonRun(text.substr(at));
        if (at == text.size()) {
            return std::nullopt;
        }
        if (text[at] == '"') {
            const std::string_view piece = text.substr(0, at);
            text.remove_prefix(at + 1);
            return piece;
        }
        // Stopping on anything but a quote or a backslash fails the fast path.
        if (text[at] != '\\') {
            return std::nullopt;
        }
        plain = false;
        const std::size_t length = hostEscapeLength(text.substr(at + 1));
        if (length == 0) {
            return std::nullopt;
        }
        at += 1 + length;
    }
}

}  // namespace

std::optional<HostChunkFrame> hostChunkFrame(std::string_view frame) {
    HostChunkFrame chunk{};
    // The requestId is optional; its digits are kept as text, not converted.
    if (takePrefix(frame, R"({"requestId":)")) {
        const auto requestId = takeWholeNumber(frame);
        if (!requestId || !takePrefix(frame, ",")) {
            return std::nullopt;
        }
        chunk.requestId = *requestId;
    } else if (!takePrefix(frame, "{")) {
        return std::nullopt;
    }
    if (!takePrefix(frame, R"("chunk":")")) {
        return std::nullopt;
    }
    const auto piece = takeEscapedPiece(frame, chunk.plain);
    if (!piece || !takePrefix(frame, R"(,"index":)")) {
        return std::nullopt;
    }
    const auto index = takeWholeNumber(frame);
    if (!index || !takePrefix(frame, R"(,"count":)")) {
        return std::nullopt;
    }
    const auto count = takeWholeNumber(frame);
    // The frame must end with a single brace right after count; trailing spaces or extra keys send
    // it to the full parser.
    if (!count || frame != "}") {
        return std::nullopt;
    }
    chunk.escapedPiece = *piece;
    chunk.index = valueOf(*index);
    chunk.count = valueOf(*count);
    return chunk;
}

// Relies on the escape having passed hostEscapeLength, so it reads positions 3 and 4 directly;
// "u0041" gives 4*16+1 = 65, 'A', with length 5.
char unescapedCharacter(std::string_view afterBackslash, std::size_t& length) {
    length = 1;
    switch (afterBackslash.front()) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'u':
            length = 5;
            return static_cast<char>(hexDigitValue(afterBackslash[3]) * 16 +
                                     hexDigitValue(afterBackslash[4]));
        default:
            // A quote, backslash or slash stands for itself.
            return afterBackslash.front();
    }
}

}  // namespace quillorchard
