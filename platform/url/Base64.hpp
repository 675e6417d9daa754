#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
enum class Base64DecodingOptions { none, ignoreUnknownCharacters };

std::string base64Encoded(std::string_view bytes);
// None when the text is not Base64: a character outside the alphabet (unless skipped), padding
// anywhere but at the end, or a length that Base64 cannot produce.
std::optional<std::string> base64Decoded(std::string_view text,
                                         Base64DecodingOptions options = Base64DecodingOptions::none);

}  // namespace quillorchard
