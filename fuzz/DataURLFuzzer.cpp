// The text of a "download" message's data: URL. Checks that decoding never fails badly, that a URL
// without a comma is refused, that only a header ending in ";base64" makes the payload Base64, that any
// other payload is always read, and that what is decoded is no longer than the payload.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extension/DataURLPayload.hpp"
#include "platform/values/Base64.hpp"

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
    std::string header(text.substr(0, comma));
    for (char& c : header) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (header.ends_with(";base64") ? bytes != quillorchard::base64Decoded(payload) : !bytes) {
        std::abort();
    }
    if (bytes && bytes->size() > payload.size()) {
        std::abort();
    }
    return 0;
}
