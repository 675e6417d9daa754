#include "platform/url/PercentDecoding.hpp"

#include "platform/values/HexDigit.hpp"

namespace quillorchard {

namespace {

// The decoded text, or none at the first stray "%" unless stray ones are to be kept as they are.
std::optional<std::string> decoded(std::string_view text, bool keepStrayPercents) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (text[i] != '%' || (low < 0 && keepStrayPercents)) {
            bytes.push_back(text[i]);
            continue;
        }
        if (low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    return decoded(text, false);
}

std::string percentDecodedKeepingStrayPercents(std::string_view text) {
    return *decoded(text, true);
}

}  // namespace quillorchard
