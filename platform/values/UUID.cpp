/*
 * Converts between the 36-character dashed text of a UUID and its 16 bytes. Dashes are checked at
 * their fixed places, and every other character is read as one hex digit.
 */
#include "platform/values/UUID.hpp"

#include "platform/values/HexDigit.hpp"

namespace quillorchard {

namespace {

constexpr std::size_t canonicalLength = 36;

bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != canonicalLength) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Each pair of digits fills one byte, the first as the high nibble, so "A5" gives 0xA0 and
        // then 0xA5. The 32 digits end exactly at byte 16.
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(canonicalLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes_[i] >> 4];
        text += digits[bytes_[i] & 0x0f];
    }
    return text;
}

}  // namespace quillorchard
