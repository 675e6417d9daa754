/*
 * Encodes bytes as standard padded Base64 and decodes it back. The encoder keeps at most two bytes
 * waiting between append calls, encodes whole three-byte groups through appendGroups, and pads the
 * waiting bytes only in finish. Decoding maps each character through a table built at compile time
 * and checks where padding may stand.
 */
#include "platform/url/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillorchard {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t padding = 64;
constexpr std::uint8_t foreign = 255;

// Each alphabet character maps to its index, 0 to 63; '=' maps to padding, and every other byte to
// foreign.
constexpr std::array<std::uint8_t, 256> decodingTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(foreign);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    table['='] = padding;
    return table;
}

constexpr auto sextets = decodingTable();

// Encodes the whole groups of three bytes at the front of the bytes; returns how many bytes it took.
// Through a small block on the stack: growing the text by a resize would first fill it with zeros.
std::size_t appendGroups(std::string& text, std::string_view bytes) {
    constexpr std::size_t blockGroups = 1024;
    char block[blockGroups * 4];
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t groups = bytes.size() / 3;
    for (std::size_t done = 0; done < groups;) {
        const std::size_t count = std::min(blockGroups, groups - done);
        char* out = block;
        for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
            // Three bytes make 24 bits, split into four 6-bit indices: the bytes Man give TWFu.
            const std::uint32_t group = (in[0] << 16) | (in[1] << 8) | in[2];
            out[0] = alphabet[group >> 18];
            out[1] = alphabet[(group >> 12) & 0x3F];
            out[2] = alphabet[(group >> 6) & 0x3F];
            out[3] = alphabet[group & 0x3F];
        }
        text.append(block, count * 4);
        done += count;
    }
    return groups * 3;
}

}  // namespace

std::string base64Encoded(std::string_view bytes) {
    Base64Encoder encoder;
    encoder.reserveFor(bytes.size());
    encoder.append(bytes);
    return encoder.finish();
}

void Base64Encoder::reserveFor(std::size_t byteCount) {
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    text_.reserve((byteCount + 2) / 3 * 4);
}

void Base64Encoder::append(std::string_view bytes) {
    byteCount_ += bytes.size();
    // First the group that the last bytes left open.
    while (heldCount_ > 0 && !bytes.empty()) {
        held_[heldCount_++] = bytes.front();
        bytes.remove_prefix(1);
        if (heldCount_ == 3) {
            appendGroups(text_, std::string_view(held_, 3));
            heldCount_ = 0;
        }
    }
    // Bytes remain here only when nothing is held, so whole groups are encoded directly: appending
    // ab then cde encodes abc and holds de.
    bytes.remove_prefix(appendGroups(text_, bytes));
    for (const char byte : bytes) {
        held_[heldCount_++] = byte;
    }
}

std::string Base64Encoder::finish() {
    // One held byte gives two characters and ==, two held bytes give three characters and =: a
    // held M gives TQ==.
    if (heldCount_ > 0) {
        const auto first = static_cast<unsigned char>(held_[0]);
        const auto second = heldCount_ == 2 ? static_cast<unsigned char>(held_[1]) : 0;
        const std::uint32_t group = (first << 16) | (second << 8);
        text_ += alphabet[group >> 18];
        text_ += alphabet[(group >> 12) & 0x3F];
        text_ += heldCount_ == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        text_ += '=';
    }
    std::string text = std::move(text_);
    *this = Base64Encoder();
    return text;
}

std::optional<std::string> base64Decoded(std::string_view text, Base64DecodingOptions options) {
    // Without the option, any character outside the alphabet and '=', even a line break, fails the
    // decoding.
    const bool skipForeign = options == Base64DecodingOptions::ignoreUnknownCharacters;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int inGroup = 0;
    int padded = 0;
    bool ended = false;
    for (const char c : text) {
        const std::uint8_t value = sextets[static_cast<unsigned char>(c)];
        if (value == foreign) {
            if (skipForeign) {
                continue;
            }
            return std::nullopt;
        }
        // Padding only fills the last group, after at least two symbols; nothing follows it.
        if (ended || (value == padding && inGroup < 2) || (value != padding && padded > 0)) {
            return std::nullopt;
        }
        if (value == padding) {
            // A group closes when its symbols plus padding reach four: TQ== holds 19 and 16, the
            // group is 1232, and 1232 >> 4 gives the byte 77.
            if (inGroup + ++padded == 4) {
                // Two symbols carry 12 bits, which make one byte; three carry 18 bits, which make
                // two; the char cast keeps the low 8 bits.
                if (inGroup == 2) {
                    bytes.push_back(static_cast<char>(group >> 4));
                } else {
                    bytes.push_back(static_cast<char>(group >> 10));
                    bytes.push_back(static_cast<char>(group >> 2));
                }
                ended = true;
            }
            continue;
        }
        group = (group << 6) | value;
        if (++inGroup == 4) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>(group >> 8));
            bytes.push_back(static_cast<char>(group));
            inGroup = 0;
            group = 0;
        }
    }
    // Unpadded or partly padded tails fail, so TQ and TQ= return none, while empty text gives an
    // empty string.
    if (inGroup != 0 && !ended) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quillorchard
