// Base64 text from scripts: decoding never crashes, whatever decodes encodes back to text that decodes
// to the same bytes, and any bytes round-trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/values/Base64.hpp"

using namespace quillorchard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (base64Decoded(base64Encoded(input)) != input) {
        std::abort();
    }
    const auto strict = base64Decoded(input);
    const auto lenient = base64Decoded(input, Base64DecodingOptions::ignoreUnknownCharacters);
    if (strict && strict != lenient) {
        std::abort();
    }
    if (lenient && base64Decoded(base64Encoded(*lenient)) != lenient) {
        std::abort();
    }
    return 0;
}
