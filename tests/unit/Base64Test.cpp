/*
 * Tests the Base64 helpers. They check encoding with padding and no line breaks, and strict
 * decoding against decoding that skips unknown characters. They also check that appendBase64 over
 * whole-group parts and appendBase64Range over any slice reproduce the text of the whole input.
 */
#include <gtest/gtest.h>

#include "platform/values/Base64.hpp"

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
    // 300 bytes are 100 groups of three, giving 400 characters with no break.
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

// With Options::none, any character outside the alphabet, even a newline, rejects the text.
// ignoreUnknownCharacters skips such characters, but it still rejects an unpadded tail ("Zm9"), a
// lone character, short or extra padding, and data after padding. Empty text, or text of only
// skipped characters, gives empty bytes.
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
        // 7 shares no factor with 256, so the first 256 values of i give every byte value.
        // Checking after each push covers lengths 1 to 600 and every remainder modulo 3.
        bytes.push_back(static_cast<char>(i * 7 % 256));
        ASSERT_EQ(base64Decoded(base64Encoded(bytes)), bytes) << i;
    }
}

TEST(Base64, TextBuiltInPartsOfWholeGroupsIsTheTextOfTheWhole) {
    std::string bytes;
    for (int i = 0; i < 7000; ++i) {
        bytes.push_back(static_cast<char>(i * 13 % 256));
    }
    const std::string whole = base64Encoded(bytes);
    ASSERT_EQ(whole.size(), base64Length(bytes.size()));
    // Every part but the last is a multiple of three bytes, so padding can only come at the end.
    // With 3072 the parts are 3072, 3072 and 856; with 6999 they are 6999 and 1.
    for (const std::size_t partLength : {3, 6, 3072, 6999}) {
        std::string text;
        for (std::size_t start = 0; start < bytes.size(); start += partLength) {
            appendBase64(text, std::string_view(bytes).substr(start, partLength));
        }
        EXPECT_EQ(text, whole) << partLength;
    }
}

TEST(Base64, AnyStretchOfTheTextCanBeMadeAlone) {
    // Short of a group, across group ends, from the padding, and long enough for whole groups in between.
    const std::string bytes("\x00\xff\x10quillorchard\xfe", 16);
    for (const std::size_t length : {14, 15, 16}) {
        const std::string_view of = std::string_view(bytes).substr(0, length);
        const std::string whole = base64Encoded(of);
        for (std::size_t from = 0; from <= whole.size(); ++from) {
            for (std::size_t count = 0; from + count <= whole.size(); ++count) {
                std::string text = "kept";
                appendBase64Range(text, of, from, count);
                ASSERT_EQ(text, "kept" + whole.substr(from, count))
                    << of.size() << " " << from << " " << count;
            }
        }
    }
}

TEST(Base64, LongTextsDecodeTheSameWhereverAStrayCharacterStands) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(static_cast<char>(i * 11 % 256));
    }
    const std::string text = base64Encoded(bytes);
    // Long runs are decoded many characters at a time: a character that stops a run must count the same
    // at every place, in the first run, between runs and in the tail.
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        SCOPED_TRACE(at);
        for (const char stray : {'\n', '*', '\xc3', '\0'}) {
            std::string withStray = text;
            withStray.insert(at, 1, stray);
            EXPECT_EQ(base64Decoded(withStray, Base64DecodingOptions::ignoreUnknownCharacters), bytes);
            EXPECT_EQ(base64Decoded(withStray), std::nullopt);
        }
        std::string padded = text;
        padded[at] = '=';
        EXPECT_EQ(base64Decoded(padded, Base64DecodingOptions::ignoreUnknownCharacters), std::nullopt);
    }
    EXPECT_EQ(base64Decoded(text + "Zg==" + text), std::nullopt) << "padding is only at the end";
    // 400 plus 31 is 431 characters, which leaves 3 over a group of four without padding.
    EXPECT_EQ(base64Decoded(text + text.substr(0, 31)), std::nullopt) << "a length Base64 cannot produce";
}

}  // namespace
}  // namespace quillorchard
