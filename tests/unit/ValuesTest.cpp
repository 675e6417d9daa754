/*
 * Tests the typed JSON readers, UUID text parsing and SHA-256 hex digests. The readers are checked
 * against one fixture document holding a value of every JSON type: a missing key or a value of
 * another type reads as none, and a dictionary reads as empty, instead of being converted.
 */
#include <gtest/gtest.h>

#include "platform/values/Sha256.hpp"
#include "platform/values/TypedReads.hpp"
#include "platform/values/UUID.hpp"

namespace quillorchard {
namespace {

// "huge" is the largest unsigned 64-bit value, which cannot be held in a signed 64-bit whole
// number.
const Json values = Json::parse(R"({
    "text": "abc", "empty": "", "whole": 5, "negative": -7, "fraction": 5.5, "wholeFraction": 5.0,
    "huge": 18446744073709551615, "yes": true, "nothing": null, "list": [1], "dictionary": {"a": 1}
})");

TEST(TypedReads, AValueOfAnotherTypeCountsAsAbsent) {
    struct Case {
        const char* key;
        std::optional<std::string> text;
        std::optional<std::int64_t> whole;
        std::optional<bool> boolean;
    };
    // No conversion is expected. 5.0 is a fraction, not a whole number. "huge" does not fit an
    // int64_t, so it reads as none. Null counts as absent, while an empty string is present text.
    const Case cases[] = {
        {"text", "abc", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"whole", std::nullopt, 5, std::nullopt},
        {"negative", std::nullopt, -7, std::nullopt},
        {"fraction", std::nullopt, std::nullopt, std::nullopt},
        {"wholeFraction", std::nullopt, std::nullopt, std::nullopt},
        {"huge", std::nullopt, std::nullopt, std::nullopt},
        {"yes", std::nullopt, std::nullopt, true},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"list", std::nullopt, std::nullopt, std::nullopt},
        {"dictionary", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(readText(values, c.key), c.text);
        EXPECT_EQ(readWholeNumber(values, c.key), c.whole);
        EXPECT_EQ(readBoolean(values, c.key), c.boolean);
    }
}

TEST(TypedReads, DictionariesReadAsEmptyWhenAbsentOrMistyped) {
    // Unlike the other readers, readDictionary returns an empty object rather than none, so
    // callers can index into the result without checking it first.
    EXPECT_EQ(readDictionary(values, "dictionary"), Json({{"a", 1}}));
    for (const char* key : {"missing", "text", "list", "nothing"}) {
        EXPECT_EQ(readDictionary(values, key), Json::object()) << key;
    }
    // A value that is not a dictionary has no entries at all.
    EXPECT_EQ(readText(Json::array({"text"}), "text"), std::nullopt);
    EXPECT_EQ(readDictionary(Json("text"), "a"), Json::object());
}

// Lower-case hex is accepted on input, and uuidString() prints upper case. Each refused text
// breaks one rule: empty, missing hyphens, one digit short, one digit extra, an underscore in
// place of a hyphen, and a non-hex 'g'.
TEST(UUIDText, ParsesTheCanonicalFormAndPrintsItInUpperCase) {
    const auto uuid = UUID::fromString("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->uuidString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    for (const char* bad : {"", "0a1b2c3d4e5f6789abcdef0123456789", "0a1b2c3d-4e5f-6789-abcd-ef012345678",
                            "0a1b2c3d-4e5f-6789-abcd-ef01234567890", "0a1b2c3d-4e5f-6789-abcd_ef0123456789",
                            "0a1b2c3d-4e5f-6789-abcd-ef012345678g"}) {
        EXPECT_FALSE(UUID::fromString(bad).has_value()) << bad;
    }
}

TEST(Sha256, DigestsMatchTheStandardsKnownAnswers) {
    // The third input is 56 bytes long. With the padding byte and the 8-byte length added, it
    // exceeds one 64-byte block, so this case also exercises a digest that spans two blocks.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace quillorchard
