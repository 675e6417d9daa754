/*
 * Small text helpers for HTTP header handling: a token check, ASCII case-insensitive comparison
 * and lowering, trimming of spaces and tabs, and a first-match field lookup that builds on the
 * comparison.
 */
#include "platform/url/HeaderFields.hpp"

#include <algorithm>

namespace quillorchard {

namespace {

// Only A to Z are folded, without regard to locale; every other byte, including those above ASCII,
// passes through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool isHTTPToken(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, isTokenCharacter);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ranges::equal also compares lengths, so "Host" and "Hosts" differ.
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

// Only space and tab are removed; CR and LF stay, so " a\r" becomes "a\r".
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// With duplicate names, such as two Set-Cookie fields, only the first value is returned.
std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (equalsIgnoringCase(fieldName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace quillorchard
