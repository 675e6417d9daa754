#include <gtest/gtest.h>

#include "platform/url/Base64.hpp"

namespace quillorchard {
namespace {

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Encoded(bytes), text);
        EXPECT_EQ(base64Decoded(text), bytes);
    }
    // Longer than a MIME line: still one line.
    const std::string encoded = base64Encoded(std::string(300, 'x'));
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(Base64, DecodesOnlyWhatBase64CanProduce) {
    using Options = Base64DecodingOptions;
    struct Case {
        std::string text;
        Options options;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"Zm9vYmFy", Options::none, "foobar"},
        {"Zm8=", Options::none, "fo"},
        {"Zg==", Options::none, "f"},
        {"Zm9v\nYmFy", Options::none, std::nullopt},
        {"Zm9v\r\nYm Fy", Options::ignoreUnknownCharacters, "foobar"},
        {"*Z*g*=*=*", Options::ignoreUnknownCharacters, "f"},
        {"Zm9", Options::ignoreUnknownCharacters, std::nullopt},
        {"Z", Options::ignoreUnknownCharacters, std::nullopt},
        {"Zg=", Options::ignoreUnknownCharacters, std::nullopt},
        {"Z===", Options::ignoreUnknownCharacters, std::nullopt},
        {"Zg==Zg==", Options::ignoreUnknownCharacters, std::nullopt},
        {"Zg=a", Options::ignoreUnknownCharacters, std::nullopt},
        {"Zg===", Options::ignoreUnknownCharacters, std::nullopt},
        {"", Options::none, ""},
        {"!!!", Options::ignoreUnknownCharacters, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decoded(c.text, c.options), c.bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        bytes.push_back(static_cast<char>(i * 7 % 256));
        ASSERT_EQ(base64Decoded(base64Encoded(bytes)), bytes) << i;
    }
}

}  // namespace
}  // namespace quillorchard
