#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Strict Base64 (RFC 4648, standard alphabet, padded to a multiple of four): none when any character,
// whitespace and line breaks included, is out of place.
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace quillorchard
