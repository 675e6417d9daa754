#include <gtest/gtest.h>

#include "platform/values/Base64.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {
namespace {

// A long string of plain text with one character put in at the position.
std::string longTextWith(std::size_t position, std::string_view inserted) {
    std::string text(600 * 1024, 'x');
    return text.replace(position, inserted.size(), inserted);
}

// Text in several scripts with quotes, backslashes and control characters every few words.
std::string mixedText(std::size_t length) {
    constexpr std::string_view words[] = {
        "plain ", "caf\xc3\xa9 ", "\"quoted\" ",        "\xe6\x97\xa5\xe6\x9c\xac ",
        "tab\t",  "back\\slash ", "\xf0\x9f\x8d\x90\n", "bell\x07 "};
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        text += words[i % std::size(words)];
    }
    return text;
}

// The quick path for plain text must print exactly what the library prints, also where a long string is
// scanned in parts and a character to escape falls at the edge of one.
TEST(Printed, MatchesTheLibrarysCompactText) {
    constexpr std::size_t part = 256 * 1024;
    const Json values[] = {
        nullptr,
        true,
        -42,
        0,
        std::int64_t{-9223372036854775807 - 1},
        std::uint64_t{18446744073709551615u},
        false,
        0.1,
        "",
        "plain text",
        R"(quote " and backslash \ and / slash)",
        "control \x01 tab \t newline \n delete \x7f",
        "caf\xc3\xa9 \xf0\x9f\x8d\x90",
        "invalid \xff\xfe and \"quoted\"",
        "overlong \xc0\xaf, surrogate \xed\xa0\x80, beyond \xf4\x90\x80\x80, cut \xe2\x82",
        "euro \xe2\x82\xac\x1f\"\\ then plain",
        Json::object(),
        Json::array(),
        {{"b", 1}, {"a", {1, "two", nullptr, Json::array()}}, {"k\"ey\x02", {{"nested", "\xc3"}}}},
        std::string(3 * part, 'x'),
        longTextWith(part - 1, "\""),
        longTextWith(part, "\\"),
        longTextWith(part + 1, "\n"),
        longTextWith(2 * part - 1, "\xc3\xa9"),
        mixedText(3 * part),
        mixedText(3 * part) + "\xc3",
    };
    for (const Json& value : values) {
        const std::string expected = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        SCOPED_TRACE(expected.substr(0, 80));
        EXPECT_EQ(printed(value), expected);
    }
}

// A body is held as bytes and printed as the string a script decodes.
TEST(Printed, ABinaryValueIsTheStringOfItsBase64Text) {
    for (const std::size_t length : {0, 1, 2, 3, 4, 100001}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        }
        const std::string text = base64Encoded(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(printed(Json{{"responseData", Json::binary(std::move(bytes))}}),
                  printed(Json{{"responseData", text}}));
    }
}

}  // namespace
}  // namespace quillorchard
