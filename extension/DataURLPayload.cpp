/*
 * Splits a data: URL at its first comma and decodes what follows. The payload is read as Base64
 * when the header, scheme included, ends in ";base64" in any letter case, and as percent-encoded
 * text otherwise.
 */
#include "extension/DataURLPayload.hpp"

#include <algorithm>
#include <cctype>

#include "platform/url/PercentDecoding.hpp"
#include "platform/values/Base64.hpp"

namespace quillorchard {

namespace {

// Lowers each of the header's last seven characters before comparing, so "text/plain;BASE64"
// matches. A header shorter than the marker never matches.
bool declaresBase64(std::string_view header) {
    constexpr std::string_view marker = ";base64";
    return header.size() >= marker.size() &&
           std::equal(marker.begin(), marker.end(), header.end() - marker.size(),
                      [](char m, char h) { return m == std::tolower(static_cast<unsigned char>(h)); });
}

}  // namespace

std::optional<std::string> dataURLPayload(std::string_view urlText) {
    const std::size_t comma = urlText.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view payload = urlText.substr(comma + 1);
    if (declaresBase64(urlText.substr(0, comma))) {
        return base64Decoded(payload);
    }
    return percentDecodedKeepingStrayPercents(payload);
}

}  // namespace quillorchard
