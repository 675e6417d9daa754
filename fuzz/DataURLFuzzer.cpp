// The text of a "download" message's data: URL. Checks that decoding never fails badly, that a URL
// without a comma is refused, that a Base64 payload is always read as Base64, and that what is decoded
// is no longer than the payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extension/DataURLPayload.hpp"
#include "platform/url/Base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = quillorchard::dataURLPayload(text);
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        if (bytes) {
            std::abort();
        }
        return 0;
    }
    const std::string_view payload = text.substr(comma + 1);
    if (const auto decoded = quillorchard::base64Decoded(payload); decoded && bytes != decoded) {
        std::abort();
    }
    if (bytes && bytes->size() > payload.size()) {
        std::abort();
    }
    return 0;
}
