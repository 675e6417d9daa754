#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
enum class Base64DecodingOptions { none, ignoreUnknownCharacters };

std::string base64Encoded(std::string_view bytes);

// Appends the Base64 text of the bytes. A text built in parts is the text of the whole when every part
// but the last holds a whole number of three-byte groups.
void appendBase64(std::string& text, std::string_view bytes);

// Appends `count` characters of the Base64 text of the bytes from character `from` on, so that a long text
// can be made straight into pieces that end anywhere.
void appendBase64Range(std::string& text, std::string_view bytes, std::size_t from, std::size_t count);

// How long the Base64 text of this many bytes is.
constexpr std::size_t base64Length(std::size_t byteCount) {
    return (byteCount + 2) / 3 * 4;
}

// None when the text is not Base64: a character outside the alphabet (unless skipped), padding
// anywhere but at the end, or a length that Base64 cannot produce.
std::optional<std::string> base64Decoded(std::string_view text,
                                         Base64DecodingOptions options = Base64DecodingOptions::none);

}  // namespace quillorchard
