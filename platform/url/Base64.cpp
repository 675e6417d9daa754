#include "platform/url/Base64.hpp"

#include <array>
#include <cstdint>

namespace quillorchard {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t padding = 64;
constexpr std::uint8_t foreign = 255;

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

}  // namespace

std::string base64Encoded(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = text.data();
    std::size_t remaining = bytes.size();
    for (; remaining >= 3; remaining -= 3, in += 3, out += 4) {
        const std::uint32_t group = (in[0] << 16) | (in[1] << 8) | in[2];
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 0x3F];
        out[2] = alphabet[(group >> 6) & 0x3F];
        out[3] = alphabet[group & 0x3F];
    }
    if (remaining > 0) {
        const std::uint32_t group = (in[0] << 16) | (remaining == 2 ? in[1] << 8 : 0);
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 0x3F];
        if (remaining == 2) {
            out[2] = alphabet[(group >> 6) & 0x3F];
        }
    }
    return text;
}

std::optional<std::string> base64Decoded(std::string_view text, Base64DecodingOptions options) {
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
            if (inGroup + ++padded == 4) {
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
    if (inGroup != 0 && !ended) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quillorchard
