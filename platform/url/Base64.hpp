#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
enum class Base64DecodingOptions { none, ignoreUnknownCharacters };

std::string base64Encoded(std::string_view bytes);

// Base64 text built as the bytes arrive, so that a large body is never held as bytes and text at once.
class Base64Encoder {
  public:
    // Room for the text of this many bytes, taken before they arrive so the text is never copied to grow.
    void reserveFor(std::size_t byteCount);
    void append(std::string_view bytes);
    // Bytes appended so far.
    std::size_t byteCount() const { return byteCount_; }
    // The whole text, padding included; the encoder is empty afterwards.
    std::string finish();

  private:
    std::string text_;
    // The last one or two bytes of what arrived, which wait for the rest of their group.
    char held_[3] = {};
    std::size_t heldCount_ = 0;
    std::size_t byteCount_ = 0;
};
// None when the text is not Base64: a character outside the alphabet (unless skipped), padding
// anywhere but at the end, or a length that Base64 cannot produce.
std::optional<std::string> base64Decoded(std::string_view text,
                                         Base64DecodingOptions options = Base64DecodingOptions::none);

}  // namespace quillorchard
