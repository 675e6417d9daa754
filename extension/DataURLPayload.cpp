#include "extension/DataURLPayload.hpp"

#include "platform/url/Base64.hpp"
#include "platform/url/PercentDecoding.hpp"

namespace quillorchard {

std::optional<std::string> dataURLPayload(std::string_view urlText) {
    const std::size_t comma = urlText.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = urlText.substr(0, comma);
    const std::string_view payload = urlText.substr(comma + 1);
    if (auto bytes = base64Decoded(payload)) {
        return bytes;
    }
    if (header.ends_with(";base64")) {
        return std::nullopt;
    }
    return percentDecoded(payload);
}

}  // namespace quillorchard
