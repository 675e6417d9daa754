#include "platform/nativemessaging/SurrogateEscapes.hpp"

#include <optional>

namespace quillorchard {

namespace {

constexpr std::size_t escapeLength = 6;  // \uXXXX

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// The code unit of the \u escape at the position, if there is a well-formed one.
std::optional<unsigned> codeUnitAt(const std::string& json, std::size_t at) {
    if (at + escapeLength > json.size() || json[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + escapeLength; ++i) {
        const auto digit = hexDigit(json[i]);
        if (!digit) {
            return std::nullopt;
        }
        unit = unit * 16 + *digit;
    }
    return unit;
}

void replaceWithReplacementCharacter(std::string& json, std::size_t at) {
    json.replace(at + 2, 4, "fffd");
}

}  // namespace

void replaceLoneSurrogateEscapes(std::string& json) {
    // Most texts, large ones above all, have no escape at all.
    if (json.find('\\') == std::string::npos) {
        return;
    }
    bool inString = false;
    // Where the escape of a high half waits to learn whether a low half follows.
    constexpr std::size_t none = std::string::npos;
    std::size_t pendingHigh = none;
    const auto settle = [&] {
        if (pendingHigh != none) {
            replaceWithReplacementCharacter(json, pendingHigh);
            pendingHigh = none;
        }
    };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c != '\\') {
            settle();
            inString = c != '"';
            continue;
        }
        const auto unit = codeUnitAt(json, i);
        if (!unit) {
            settle();
            ++i;  // the escaped character, which may be a quote
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            settle();
            pendingHigh = i;
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            if (pendingHigh != none) {
                pendingHigh = none;
            } else {
                replaceWithReplacementCharacter(json, i);
            }
        } else {
            settle();
        }
        i += escapeLength - 1;
    }
    settle();
}

}  // namespace quillorchard
